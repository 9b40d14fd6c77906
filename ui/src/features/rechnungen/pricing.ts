// Pricing of invoice positions from sessions, and the reason rule for raised factors.
// Every amount is whole cents, rounded once from the exact product, so the lines
// shown and sent are the lines printed and their sum is the printed total.
import type { GoaTarif, Id, Patient, Sitzung } from '../../api/types';
import { formatDate } from '../../lib/format';
import { goaFee, fromCents, sumEuro, toCents } from '../../lib/money';

export const DEFAULT_FAKTOR = 2.3;
export const REASON_THRESHOLD = 2.3;
export const FALLBACK_BESCHREIBUNG = 'Psychotherapie';

export interface PositionRow {
  sitzungId: Id;
  beschreibung: string;
  einzelbetrag: number;
  steigerungsfaktor: number;
  betrag: number;
  begruendungText?: string;
  begruendungId?: Id;
  /** The tariff's points, while the single fee is the tariff's own. */
  punktzahl?: number;
}

/** The patient's factor, or the default when it is 0 or missing. */
export function patientFaktor(patient: Pick<Patient, 'steigerungsfaktor'> | null | undefined): number {
  const f = patient?.steigerungsfaktor;
  return f && Number.isFinite(f) && f > 0 ? f : DEFAULT_FAKTOR;
}

/** The first tariff of the code as the tariff list orders them (latest start first within a code). */
export function tarifFor(tarife: readonly GoaTarif[], code: string): GoaTarif | undefined {
  return tarife.find((t) => t.code === code);
}

/** One position per session, priced from the tariff's points at the factor. */
export function priceSitzung(sitzung: Pick<Sitzung, 'id' | 'datum' | 'goaCode'>, tarife: readonly GoaTarif[], faktor: number): PositionRow {
  const tarif = tarifFor(tarife, sitzung.goaCode);
  const text = tarif?.beschreibung?.trim() ? tarif.beschreibung : FALLBACK_BESCHREIBUNG;
  return {
    sitzungId: sitzung.id,
    beschreibung: `${sitzung.goaCode} - ${text} (${formatDate(sitzung.datum)})`,
    einzelbetrag: tarif ? goaFee(tarif.punktzahl, 1) : 0,
    steigerungsfaktor: faktor,
    betrag: tarif ? goaFee(tarif.punktzahl, faktor) : 0,
    ...(tarif ? { punktzahl: tarif.punktzahl } : {}),
  };
}

/**
 * The row's amount after an edit: from the tariff's points while the single fee is
 * still the tariff's (so 2.3 gives the same cents as before the edit), else single fee × factor.
 */
export function repriced(row: PositionRow): PositionRow {
  const fromPoints = row.punktzahl !== undefined && goaFee(row.punktzahl, 1) === row.einzelbetrag;
  return { ...row, betrag: fromPoints ? goaFee(row.punktzahl!, row.steigerungsfaktor) : lineAmount(row.einzelbetrag, row.steigerungsfaktor) };
}

/** single fee × factor in whole cents, half away from zero (factors to four decimals are exact). */
export function lineAmount(einzelbetrag: number, faktor: number): number {
  const cents = toCents(einzelbetrag);
  const parts = Math.round(faktor * 10_000);
  if (!Number.isFinite(cents) || !Number.isFinite(parts)) return 0;
  const product = cents * parts;
  const rounded = Math.sign(product) * Math.floor((Math.abs(product) + 5_000) / 10_000);
  return fromCents(rounded);
}

/** A field's entry: empty or zero gives the fallback (0 for a fee, 1 for a factor). */
export function entryValue(text: string, fallback: number): number {
  const n = Number(text.replace(',', '.'));
  return text.trim() === '' || !Number.isFinite(n) || n === 0 ? fallback : n;
}

export function needsBegruendung(row: { steigerungsfaktor: number | null | undefined; begruendungText?: string | null }): boolean {
  return (row.steigerungsfaktor ?? 0) > REASON_THRESHOLD && !(row.begruendungText ?? '').trim();
}

/** The sum of the line amounts as they are shown (each in whole cents). */
export function totalOf(rows: readonly { betrag: number }[]): number {
  return sumEuro(rows.map((r) => r.betrag));
}
