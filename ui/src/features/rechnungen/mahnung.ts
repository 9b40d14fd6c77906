// Proposals for the next dunning letter: its name, due date and fee.
import type { IsoDate, Mahnung, PraxisStammdaten, Rechnung } from '../../api/types';
import { formatDate } from '../../lib/format';
import { dayjs } from '../../lib/dayjs';
import { levelName } from '../../lib/rechnungenRules';

export { levelName } from '../../lib/rechnungenRules';

const DEFAULT_PERIOD = 14;

export function mahnungPeriod(praxis: Pick<PraxisStammdaten, 'mahnfristTage'> | null | undefined): number {
  const d = praxis?.mahnfristTage;
  return typeof d === 'number' && Number.isFinite(d) && d > 0 ? d : DEFAULT_PERIOD;
}

type Mahngebuehren = Pick<PraxisStammdaten, 'mahngebuehr1' | 'mahngebuehr2' | 'mahngebuehr3'>;

/**
 * The practice's fee for the level. A practice that saved no settings yet proposes what its
 * settings show before the first save (0, 5 and 10 €), so the dialog names the fee the settings name.
 */
export function defaultMahngebuehr(praxis: Partial<Mahngebuehren> | null | undefined, stufe: number): number {
  praxis ??= {};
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

/**
 * What a dunning letter must come after: the invoice's due date for the first one,
 * the previous letter's due date for the others.
 */
export function mahnungAfter(
  stufe: number,
  rechnung: Pick<Rechnung, 'rechnungsdatum'>,
  zahlungsfristTage: number,
  letters: readonly Pick<Mahnung, 'mahnstufe' | 'faelligBis'>[],
): { date: IsoDate; what: string } | undefined {
  if (stufe > 1) {
    const previous = letters.filter((m) => m.mahnstufe < stufe).sort((a, b) => b.mahnstufe - a.mahnstufe)[0];
    return previous ? { date: previous.faelligBis, what: 'der Fälligkeit der vorigen Mahnung' } : undefined;
  }
  const due = addDays(rechnung.rechnungsdatum, zahlungsfristTage);
  return due ? { date: due, what: 'der Fälligkeit der Rechnung' } : undefined;
}

/**
 * Whether the level may be written today: a letter is dated the day it is written and
 * comes only once what it follows is overdue (the day after its due date). When it is
 * not yet due, the day from which it is possible and the sentence that says so.
 */
export function mahnungOffer(
  stufe: number,
  after: { date: IsoDate } | undefined,
  today: IsoDate,
): { due: true } | { due: false; from: IsoDate; text: string } {
  const from = after ? addDays(after.date, 1) : undefined;
  if (!from || from <= today) return { due: true };
  return { due: false, from, text: `Die ${levelName(stufe)} ist ab dem ${formatDate(from)} möglich.` };
}

/** The sentence naming the day from which the level after `stufe` is possible, for a letter due on `faelligBis`. */
export function nextLevelText(stufe: number, faelligBis: IsoDate): string | undefined {
  const from = addDays(faelligBis, 1);
  if (stufe >= 3 || !from) return undefined;
  return `Die ${levelName(stufe + 1)} ist ab dem ${formatDate(from)} möglich.`;
}

/** The message for a due date on or before the letter's date. */
export function faelligError(mahndatum: IsoDate, faelligBis: IsoDate): string | undefined {
  if (!mahndatum || !faelligBis || faelligBis > mahndatum) return undefined;
  return 'Das Fälligkeitsdatum muss nach dem Mahndatum liegen.';
}
