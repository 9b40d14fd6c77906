// The checks every form applies to what was typed, by kind of field. A field
// keeps the text as typed; these say what is wrong with it in German, and read
// it into the value that is sent once it is right.
import { dayjs } from './dayjs';
import { twoDecimals } from './money';
import { z } from './zod';

export const FIELD_MESSAGES = {
  required: 'Bitte ausfüllen',
  date: 'Ungültiges Datum',
  time: 'Ungültige Uhrzeit (HH:MM)',
  number: 'Bitte eine Zahl eingeben',
  wholeNumber: 'Bitte eine ganze Zahl eingeben',
  amount: 'Bitte einen Betrag in Euro eingeben (z.B. 12,50)',
  email: 'Ungültige E-Mail-Adresse',
  icd10: 'Ungültiger ICD-10-Code (z.B. F41.1)',
} as const;

const ISO_DATE = /^\d{4}-\d{2}-\d{2}$/;

/** A real calendar day written "yyyy-MM-dd". */
export function isIsoDate(text: string): boolean {
  return ISO_DATE.test(text) && dayjs(text, 'YYYY-MM-DD', true).isValid();
}

/** A typed "DD.MM.YYYY" (one-digit day and month allowed) as "yyyy-MM-dd"; null for anything else. */
/**
 * A typed day.month.year date as "yyyy-MM-dd", or null. Besides "05.03.2024" the short forms
 * Germans type are read: "5.3.24", "05032024", "050324" and "5.3." (this year). A two-digit year is of this century,
 * unless that puts the day after `latest` (a birth date, say, is never in the future): then
 * it is of the last.
 */
export function parseGermanDate(text: string, latest?: string, now: Date = new Date()): string | null {
  const t = text.trim();
  // Day and month alone ("1.2."): of this year.
  const short = /^(\d{1,2})\.(\d{1,2})\.?$/.exec(t);
  if (short) {
    const iso = `${now.getFullYear()}-${short[2]!.padStart(2, '0')}-${short[1]!.padStart(2, '0')}`;
    return isIsoDate(iso) ? iso : null;
  }
  const m = /^(\d{1,2})\.(\d{1,2})\.(\d{2}|\d{4})$/.exec(t) ?? /^(\d{2})(\d{2})(\d{2}|\d{4})$/.exec(t);
  if (!m) return null;
  const day = m[1]!.padStart(2, '0');
  const month = m[2]!.padStart(2, '0');
  const at = (year: string) => `${year}-${month}-${day}`;
  let iso = at(m[3]!.length === 4 ? m[3]! : `20${m[3]}`);
  if (m[3]!.length === 2 && latest && iso > latest) iso = at(`19${m[3]}`);
  return isIsoDate(iso) ? iso : null;
}

/** The help of a date field: the forms it reads, and the century a two-digit year is given. */
export const dateFieldHelp = (latest?: string) =>
  latest
    ? 'Auch kurz: 1.2.80 oder 01021980. Zweistellige Jahre gelten als 20.., sonst – wenn das Datum in der Zukunft läge – als 19..'
    : 'Auch kurz: 1.2.26 oder 01022026. Zweistellige Jahre gelten als 20..';

export const germanDate = (iso: string) => (isIsoDate(iso) ? `${iso.slice(8, 10)}.${iso.slice(5, 7)}.${iso.slice(0, 4)}` : iso);

/**
 * The message of a date field whose value may be typed text that is no date,
 * named once sending was tried (half a date while typing is no fault yet).
 */
export function typedDateError(value: string, tried: boolean): string | undefined {
  if (!tried || isIsoDate(value)) return undefined;
  return value.trim() ? FIELD_MESSAGES.date : FIELD_MESSAGES.required;
}

/** What is wrong with a typed date, given the earliest and latest day allowed; undefined when nothing is. */
export function dateTextProblem(text: string, min?: string, max?: string): string | undefined {
  if (text.trim() === '') return undefined;
  const iso = parseGermanDate(text, max) ?? (isIsoDate(text.trim()) ? text.trim() : null);
  if (!iso) return FIELD_MESSAGES.date;
  if (min && iso < min) return `Das Datum darf nicht vor dem ${germanDate(min)} liegen`;
  if (max && iso > max) return `Das Datum darf nicht nach dem ${germanDate(max)} liegen`;
  return undefined;
}

// "9:30" and "09:30", and the short forms typed as with dates: "9.30", "930", "0930", and a
// whole hour alone ("9", "14").
const TIME = /^(\d{1,2})[:.](\d{2})$/;

/** A typed time as "HH:MM"; null when it is no time of day. */
export function parseTime(text: string): string | null {
  const t = text.trim();
  const m = TIME.exec(t);
  // Digits alone: the last two are the minutes, unless there are only an hour's two.
  const digits = /^\d{1,4}$/.test(t) ? (t.length <= 2 ? [t, '00'] : [t.slice(0, -2), t.slice(-2)]) : null;
  const [hour, minute] = m ? [m[1]!, m[2]!] : (digits ?? []);
  if (hour === undefined || minute === undefined) return null;
  const h = Number(hour);
  const min = Number(minute);
  return h <= 23 && min <= 59 ? `${String(h).padStart(2, '0')}:${minute}` : null;
}

/** The help of a time field: the short forms it reads. */
export const TIME_FIELD_HELP = 'Auch kurz: 930, 9.30 oder 9';

/** A typed number (comma or point as decimal mark); undefined when empty, null when it is no number. */
export function parseNumber(text: string): number | undefined | null {
  const t = text.trim();
  if (t === '') return undefined;
  if (!/^[+-]?(\d+([.,]\d*)?|[.,]\d+)$/.test(t)) return null;
  return Number(t.replace(',', '.'));
}

/** A typed euro amount with at most two decimals; undefined when empty, null when it is no amount. */
export function parseAmount(text: string): number | undefined | null {
  const t = text.replace(/€/g, '').trim();
  if (t === '') return undefined;
  // Thousands points only in groups of three before a decimal comma ("1.234,50").
  const german = /^\d{1,3}(\.\d{3})+(,\d{1,2})?$/.test(t) ? t.replace(/\./g, '') : t;
  if (!/^\d+([.,]\d{1,2})?$/.test(german)) return null;
  return Math.round(Number(german.replace(',', '.')) * 100) / 100;
}

// The form of an ICD-10-GM code: a letter, two digits, optionally a point with
// one or two digits (or "-"), a dagger/star/exclamation mark and a certainty
// mark (G, V, Z, A) or side (R, L, B).
const ICD10 = /^[A-Z]\d{2}(\.(\d{1,2}|-))?[*†!+]?( ?[GVZARLB]{1,2})?$/i;

export const isIcd10 = (text: string) => ICD10.test(text.trim());

// --- Rules for the form schemas: each gives the first message that applies.

type Check = (text: string) => string | undefined;

/** A text rule from checks run in order; the first message that applies is the field's. */
export function textRule(...checks: Check[]) {
  return z.string().superRefine((text, ctx) => {
    for (const check of checks) {
      const message = check(text);
      if (message) {
        ctx.addIssue({ code: 'custom', message });
        return;
      }
    }
  });
}

export const required =
  (message: string = FIELD_MESSAGES.required): Check =>
  (t) =>
    t.trim() === '' ? message : undefined;

/** A date field's value: empty, or "yyyy-MM-dd"; anything else is typed text that is no date. */
export const validDate: Check = (t) => (t === '' || isIsoDate(t) ? undefined : FIELD_MESSAGES.date);

export const validTime: Check = (t) => (t.trim() === '' || parseTime(t) ? undefined : FIELD_MESSAGES.time);

export const validIcd10: Check = (t) => (t.trim() === '' || isIcd10(t) ? undefined : FIELD_MESSAGES.icd10);

export const validAmount: Check = (t) => (parseAmount(t) === null ? FIELD_MESSAGES.amount : undefined);

/** The refusal of a factor with a third decimal, as the back end words it. */
export const FAKTOR_DECIMALS = 'Der Steigerungsfaktor darf höchstens zwei Nachkommastellen haben.';

/** A factor field's entry: empty, no number (left to validNumber), or a number of two decimals at most. */
export const faktorDecimals: Check = (t) => {
  const n = parseNumber(t);
  return typeof n === 'number' && Number.isFinite(n) && !twoDecimals(n) ? FAKTOR_DECIMALS : undefined;
};

export interface NumberBounds {
  min?: number;
  max?: number;
  whole?: boolean;
}

/** A number field: a number, whole when asked, within its bounds (messages name them in German notation). */
export const validNumber =
  ({ min, max, whole }: NumberBounds = {}): Check =>
  (t) => {
    const n = parseNumber(t);
    if (n === undefined) return undefined;
    if (n === null || !Number.isFinite(n)) return FIELD_MESSAGES.number;
    if (whole && !Number.isInteger(n)) return FIELD_MESSAGES.wholeNumber;
    const de = (x: number) => String(x).replace('.', ',');
    if (min !== undefined && n < min) return `Mindestens ${de(min)}`;
    if (max !== undefined && n > max) return `Höchstens ${de(max)}`;
    return undefined;
  };
