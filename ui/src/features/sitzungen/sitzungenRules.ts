// The session list's filters.
import type { Sitzung } from '../../api/types';
import { parseIsoDate } from '../../lib/format';

export type AbrechnungFilter = 'alle' | 'offen' | 'abgerechnet';
export type DokuFilter = 'alle' | 'dokumentiert' | 'ohne';

const midnight = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();

/** Due: the session's local day is not after today. */
export function isDue(s: Pick<Sitzung, 'datum'>, now: Date = new Date()): boolean {
  const date = parseIsoDate(s.datum);
  return date !== undefined && midnight(date) <= midnight(now);
}

export const isDocumented = (s: Pick<Sitzung, 'dokumentation'>) => !!s.dokumentation?.trim();

export function filterSitzungen(
  sitzungen: Sitzung[],
  billing: AbrechnungFilter,
  doku: DokuFilter,
  search: string,
  now: Date = new Date(),
): Sitzung[] {
  const text = search.length >= 2 ? search.toLowerCase() : '';
  const shown = sitzungen.filter((s) => {
    if (billing === 'offen' && (s.istAbgerechnet || !isDue(s, now))) return false;
    if (billing === 'abgerechnet' && !s.istAbgerechnet) return false;
    if (doku === 'dokumentiert' && !isDocumented(s)) return false;
    if (doku === 'ohne' && (isDocumented(s) || !isDue(s, now))) return false;
    if (text && !s.patientName.toLowerCase().includes(text) && !s.goaCode.toLowerCase().includes(text)) return false;
    return true;
  });
  // Newest day first; a stable sort keeps the host's order (latest time first) within a day.
  return shown.sort((a, b) => (a.datum < b.datum ? 1 : a.datum > b.datum ? -1 : 0));
}

export const sitzungCount = (n: number) => `${n} ${n === 1 ? 'Sitzung' : 'Sitzungen'}`;
