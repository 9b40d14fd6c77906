// Pricing of invoice positions from sessions, and the reason rule for raised factors.
// Every amount is whole cents, rounded once from the exact product, so the lines
// shown and sent are the lines printed and their sum is the printed total.
import type { GoaTarif, Id, Patient, RechnungsPosition, Sitzung } from '../../api/types';
import { FAKTOR_DECIMALS, FIELD_MESSAGES } from '../../lib/fieldRules';
import { formatCurrency, formatDate } from '../../lib/format';
import { tarifOnDate } from '../../lib/goa';
import { goaFee, goaPunkte, fromCents, sumEuro, toCents, twoDecimals } from '../../lib/money';
import { overlongText } from '../../lib/textLimits';

export const DEFAULT_FAKTOR = 2.3;
export const REASON_THRESHOLD = 2.3;
export const FALLBACK_BESCHREIBUNG = 'Psychotherapie';
/** A GOÄ fee is at least the simple rate and at most the upper rate 3,5. */
export const FAKTOR_MIN = 1;
export const FAKTOR_MAX = 3.5;

export interface PositionRow {
  sitzungId: Id;
  beschreibung: string;
  einzelbetrag: number;
  steigerungsfaktor: number;
  betrag: number;
  begruendungText?: string;
  begruendungId?: Id;
  /** Set when the session's code has no tariff on its day: such a session cannot be billed. */
  tarifFehlt?: string;
  /** The session's code and its fee on the session's day, the only single fee the line may bill. */
  goaCode?: string;
  gebuehr?: number;
}

/** The patient's factor, or the default when it is 0 or missing. */
export function patientFaktor(patient: Pick<Patient, 'steigerungsfaktor'> | null | undefined): number {
  const f = patient?.steigerungsfaktor;
  return f && Number.isFinite(f) && f > 0 ? f : DEFAULT_FAKTOR;
}

/** A session's code and its GOÄ fee on its day (none without a tariff then): the single fee its line bills. */
export function sessionFee(
  sitzung: Pick<Sitzung, 'datum' | 'goaCode'> | undefined,
  tarife: readonly GoaTarif[],
): Pick<PositionRow, 'goaCode' | 'gebuehr'> {
  const tarif = sitzung && tarifOnDate(tarife, sitzung.goaCode, sitzung.datum);
  return sitzung && tarif ? { goaCode: sitzung.goaCode, gebuehr: goaFee(tarif.punktzahl, 1) } : {};
}

/** One position per session, priced from the points of the tariff valid on the session's day. */
export function priceSitzung(sitzung: Pick<Sitzung, 'id' | 'datum' | 'goaCode'>, tarife: readonly GoaTarif[], faktor: number): PositionRow {
  const tarif = tarifOnDate(tarife, sitzung.goaCode, sitzung.datum);
  const text = tarif?.beschreibung?.trim() ? tarif.beschreibung : FALLBACK_BESCHREIBUNG;
  return {
    sitzungId: sitzung.id,
    beschreibung: `${sitzung.goaCode} - ${text} (${formatDate(sitzung.datum)})`,
    einzelbetrag: tarif ? goaFee(tarif.punktzahl, 1) : 0,
    steigerungsfaktor: faktor,
    betrag: tarif ? goaFee(tarif.punktzahl, faktor) : 0,
    ...(tarif ? sessionFee(sitzung, tarife) : { tarifFehlt: noTarifText(sitzung.goaCode, sitzung.datum) }),
  };
}

/** What the page says for a code without a tariff on the day, in place of a price. */
export function noTarifText(code: string, datum: string): string {
  return `Für die GOÄ-Ziffer ${code} gibt es am ${formatDate(datum)} keinen Tarif: Die Sitzung kann so nicht abgerechnet werden.`;
}

/**
 * A position's amount at a factor. A single fee that is the simple rate of a whole
 * number of points is priced from those points (points × 5.82873 ct × factor, rounded
 * once), so the positions table, the wizard and a saved position give the cents the
 * tariff gives; any other single fee is single fee × factor.
 */
export function positionBetrag(einzelbetrag: number, faktor: number): number {
  const punkte = goaPunkte(einzelbetrag);
  return punkte === undefined ? lineAmount(einzelbetrag, faktor) : goaFee(punkte, faktor);
}

/** The row with its amount priced again after an edit. */
export function repriced(row: PositionRow): PositionRow {
  return { ...row, betrag: positionBetrag(row.einzelbetrag, row.steigerungsfaktor) };
}

/** Why a factor cannot stand on an invoice; undefined when it can. A factor that could not be read is NaN. */
export function faktorError(faktor: number | null | undefined): string | undefined {
  if (faktor === null || faktor === undefined) return undefined;
  if (!Number.isFinite(faktor)) return FIELD_MESSAGES.number;
  if (faktor < FAKTOR_MIN || faktor > FAKTOR_MAX) return 'Der Steigerungsfaktor muss zwischen 1,0 und 3,5 liegen.';
  return twoDecimals(faktor) ? undefined : FAKTOR_DECIMALS;
}

/** Why a row's single fee cannot stand: a session's line bills its code's fee on the session's day. */
export function einzelbetragError(row: Pick<PositionRow, 'einzelbetrag' | 'goaCode' | 'gebuehr'>): string | undefined {
  if (row.gebuehr === undefined || toCents(row.einzelbetrag) === toCents(row.gebuehr)) return undefined;
  return `Der Einzelbetrag ist die GOÄ-Gebühr der Ziffer ${row.goaCode ?? ''}: ${formatCurrency(row.gebuehr)}.`;
}

/** Whether a row of sessions to be billed cannot be saved as it is (a typed reason beyond its limit too). */
export function rowLacks(row: PositionRow): boolean {
  return (
    !!row.tarifFehlt ||
    needsBegruendung(row) ||
    !!faktorError(row.steigerungsfaktor) ||
    !!einzelbetragError(row) ||
    !!overlongText('NewRechnungsPosition', 'begruendungText', row.begruendungText)
  );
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

/** A field's entry: empty or zero gives the fallback (0 for a fee); without one, what cannot be read is NaN. */
export function entryValue(text: string, fallback?: number): number {
  const n = Number(text.replace(',', '.'));
  if (fallback === undefined) return text.trim() === '' ? Number.NaN : n;
  return text.trim() === '' || !Number.isFinite(n) || n === 0 ? fallback : n;
}

/** What no longer holds of a draft's stored line, and the current fee and amount where the line can take them. */
export interface StaleLine {
  text: string;
  einzelbetrag?: number;
  betrag?: number;
}

const NOT_VALID = 'Nicht mehr gültig:';

/**
 * A draft's line checked again as issuing checks it: its session is still there, its code has
 * a tariff on the session's day and the line bills that fee, its factor and amount hold. A line
 * priced before a tariff changed offers the current fee at its factor. Undefined when it holds.
 */
export function staleLine(
  p: Pick<RechnungsPosition, 'sitzungId' | 'einzelbetrag' | 'steigerungsfaktor' | 'betrag'>,
  sitzung: Pick<Sitzung, 'datum' | 'goaCode'> | undefined,
  tarife: readonly GoaTarif[],
): StaleLine | undefined {
  if (!p.sitzungId || !sitzung)
    return {
      text: `${NOT_VALID} Die Position rechnet keine Sitzung ab (die Sitzung wurde gelöscht, oder die Position wurde ohne Sitzung angelegt). Bitte entfernen Sie die Position.`,
    };
  const { gebuehr } = sessionFee(sitzung, tarife);
  if (gebuehr === undefined) return { text: `${NOT_VALID} ${noTarifText(sitzung.goaCode, sitzung.datum)}` };
  const faktor = p.steigerungsfaktor;
  if (faktor === null || faktor === undefined) return { text: `${NOT_VALID} Der Steigerungsfaktor fehlt.` };
  const wrongFaktor = faktorError(faktor);
  if (wrongFaktor) return { text: `${NOT_VALID} ${wrongFaktor}` };
  const current = { einzelbetrag: gebuehr, betrag: positionBetrag(gebuehr, faktor) };
  if (toCents(p.einzelbetrag ?? 0) !== toCents(gebuehr))
    return {
      text: `${NOT_VALID} Die GOÄ-Gebühr der Ziffer ${sitzung.goaCode} am ${formatDate(sitzung.datum)} ist ${formatCurrency(gebuehr)}, die Position rechnet ${formatCurrency(p.einzelbetrag ?? 0)}.`,
      ...current,
    };
  if (toCents(p.betrag) !== toCents(current.betrag))
    return { text: `${NOT_VALID} Der Betrag ist nicht Einzelbetrag × Steigerungsfaktor (${formatCurrency(current.betrag)}).`, ...current };
  return undefined;
}

export function needsBegruendung(row: { steigerungsfaktor: number | null | undefined; begruendungText?: string | null }): boolean {
  return (row.steigerungsfaktor ?? 0) > REASON_THRESHOLD && !(row.begruendungText ?? '').trim();
}

/** The sum of the line amounts as they are shown (each in whole cents). */
export function totalOf(rows: readonly { betrag: number }[]): number {
  return sumEuro(rows.map((r) => r.betrag));
}
