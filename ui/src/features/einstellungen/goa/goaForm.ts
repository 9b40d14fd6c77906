// The tariff dialog's values and record, and a tariff's simple fee.
import type { GoaTarif, NewGoaTarif } from '../../../api/types';
import { todayIso } from '../../../lib/format';
import { goaFeeCents } from '../../../lib/money';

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

/** Sent as entered: the back end's checks speak for themselves. */
export function toNewTarif(v: TarifValues): NewGoaTarif {
  const out = { code: v.code, beschreibung: v.beschreibung, punktzahl: v.punktzahl, gueltigAb: v.gueltigAb } as NewGoaTarif;
  if (v.gueltigBis !== '') out.gueltigBis = v.gueltigBis;
  return out;
}

/** The simple (1-fold) fee in whole cents, priced as every fee is. */
export const einfachCents = (punktzahl: number) => goaFeeCents(punktzahl, 1);
