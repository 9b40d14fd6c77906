// Proposals for the next dunning letter: its name, due date and fee.
import type { PraxisStammdaten } from '../../api/types';
import { dayjs } from '../../lib/dayjs';

export const levelName = (stufe: number) => (stufe === 1 ? 'Zahlungserinnerung' : `${stufe}. Mahnung`);

const DEFAULT_PERIOD = 14;

export function mahnungPeriod(praxis: Pick<PraxisStammdaten, 'mahnfristTage'> | null | undefined): number {
  const d = praxis?.mahnfristTage;
  return typeof d === 'number' && Number.isFinite(d) && d > 0 ? d : DEFAULT_PERIOD;
}

type Fees = Pick<PraxisStammdaten, 'mahngebuehr1' | 'mahngebuehr2' | 'mahngebuehr3'>;

/** The practice's fee for the level; 0 for every level without practice settings. */
export function defaultFee(praxis: Partial<Fees> | null | undefined, stufe: number): number {
  if (!praxis) return 0;
  const value = (fee: number | null | undefined, fallback: number) => (typeof fee === 'number' && Number.isFinite(fee) ? fee : fallback);
  if (stufe === 1) return value(praxis.mahngebuehr1, 0);
  if (stufe === 2) return value(praxis.mahngebuehr2, 5);
  return value(praxis.mahngebuehr3, 10);
}

/** The date `days` calendar days after a year-month-day text; undefined when it is unreadable. */
export function addDays(iso: string, days: number): string | undefined {
  const d = dayjs(iso, 'YYYY-MM-DD', true);
  return d.isValid() ? d.add(days, 'day').format('YYYY-MM-DD') : undefined;
}
