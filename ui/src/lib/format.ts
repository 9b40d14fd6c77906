// Display formatters. Dates travel as year-month-day and are shown day.month.year.
import dayjs from 'dayjs';

import { roundEuro } from './money';

const DASH = '—';

const ISO = /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?(Z|[+-]\d{2}:?\d{2})?)?$/;

/** Reads an ISO date or date-time as a local date; undefined for anything else. */
export function parseIsoDate(text: string): Date | undefined {
  const m = ISO.exec(text.trim());
  if (!m) return undefined;
  const [, y, mo, d, h = '0', mi = '0', s = '0', zone] = m;
  const year = Number(y);
  const month = Number(mo);
  const day = Number(d);
  if (month < 1 || month > 12 || day < 1 || day > new Date(year, month, 0).getDate()) return undefined;
  if (Number(h) > 23 || Number(mi) > 59 || Number(s) > 59) return undefined;
  if (zone) {
    const date = new Date(text.trim().replace(' ', 'T'));
    return Number.isNaN(date.getTime()) ? undefined : date;
  }
  return new Date(year, month - 1, day, Number(h), Number(mi), Number(s));
}

// Dates are written by hand: a list formats two per card and the calendar hundreds per paint, many
// times cheaper than a dayjs object each.
const pad = (n: number, width: number) => String(n).padStart(width, '0');

export function formatDate(text: string | null | undefined): string {
  if (!text) return DASH;
  const date = parseIsoDate(text);
  return date ? `${pad(date.getDate(), 2)}.${pad(date.getMonth() + 1, 2)}.${pad(date.getFullYear(), 4)}` : text;
}

export function formatTime(text: string | null | undefined): string {
  return text ? text : DASH;
}

export function formatAge(text: string | null | undefined, now: Date = new Date()): string {
  const date = text ? parseIsoDate(text) : undefined;
  if (!date) return DASH;
  return `${dayjs(now).diff(date, 'year')} Jahre`;
}

const euro = new Intl.NumberFormat('de-DE', { style: 'currency', currency: 'EUR' });

export function formatCurrency(value: number | null | undefined): string {
  // Rounded to cents first, as the back end and the documents round.
  return value === null || value === undefined ? DASH : euro.format(roundEuro(value));
}

export function formatNumber(value: number | null | undefined, decimals = 2): string {
  if (value === null || value === undefined) return DASH;
  return new Intl.NumberFormat('de-DE', { minimumFractionDigits: decimals, maximumFractionDigits: decimals }).format(value);
}

export function formatAddress(strasse: string, plz: string, ort: string): string {
  return `${strasse}, ${plz} ${ort}`;
}

/** A local date as year-month-day. */
export function isoDate(d: Date): string {
  return `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1, 2)}-${pad(d.getDate(), 2)}`;
}

/** Today's local date as year-month-day. */
export function todayIso(now: Date = new Date()): string {
  return isoDate(now);
}
