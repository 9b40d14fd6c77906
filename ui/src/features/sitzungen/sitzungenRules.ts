// The session list's filters, as the host applies them (get_sitzungen_seite).
import type { SitzungenFilter } from '../../api/types';
import { todayIso } from '../../lib/format';

export type AbrechnungFilter = SitzungenFilter['abrechnung'];
export type DokuFilter = SitzungenFilter['dokumentation'];

/** The host's filter: the search counts from two characters; due means on or before today's local day. */
export function sitzungenFilter(billing: AbrechnungFilter, doku: DokuFilter, search: string, now: Date = new Date()): SitzungenFilter {
  return { abrechnung: billing, dokumentation: doku, suche: search.length >= 2 ? search : null, heute: todayIso(now) };
}

export const sitzungCount = (n: number) => `${n} ${n === 1 ? 'Sitzung' : 'Sitzungen'}`;
