// The tariff dialog's values and record, and a tariff's simple fee.
import type { GoaTarif, NewGoaTarif } from '../../../api/types';
import { parseNumber, required, validDate, validNumber } from '../../../lib/fieldRules';
import { checkFields } from '../../../lib/form';
import { todayIso } from '../../../lib/format';
import { goaFeeCents } from '../../../lib/money';
import { overlongTexts } from '../../../lib/textLimits';

/** Tariffs reach back far before the program's own records (the seeded ones start in 2013). */
export const TARIF_EARLIEST = '1900-01-01';

export type TarifValues = {
  code: string;
  beschreibung: string;
  punktzahl: number | string;
  gueltigAb: string;
  gueltigBis: string;
};

export function tarifValues(t: GoaTarif | null | undefined, opened: Date = new Date()): TarifValues {
  if (!t) return { code: '', beschreibung: '', punktzahl: 0, gueltigAb: todayIso(opened), gueltigBis: '' };
  return { code: t.code, beschreibung: t.beschreibung, punktzahl: t.punktzahl, gueltigAb: t.gueltigAb, gueltigBis: t.gueltigBis ?? '' };
}

/** Each field's message for what was typed; the back end is asked only once there is none. */
export const tarifProblems = (v: TarifValues) => ({
  ...overlongTexts('NewGoaTarif', v),
  ...checkFields(v, {
    code: [required()],
    beschreibung: [required()],
    punktzahl: [required(), validNumber({ min: 1, whole: true })],
    gueltigAb: [required(), validDate],
    gueltigBis: [validDate],
  }),
});

export function toNewTarif(v: TarifValues): NewGoaTarif {
  const punktzahl = typeof v.punktzahl === 'number' ? v.punktzahl : (parseNumber(v.punktzahl) ?? 0);
  const out = { code: v.code.trim(), beschreibung: v.beschreibung.trim(), punktzahl, gueltigAb: v.gueltigAb } as NewGoaTarif;
  if (v.gueltigBis !== '') out.gueltigBis = v.gueltigBis;
  return out;
}

/** The simple (1-fold) fee in whole cents, priced as every fee is. */
export const einfachCents = (punktzahl: number) => goaFeeCents(punktzahl, 1);
