// The invoice list's filter and search over pairs and single invoices.
import { asksForPayment } from '../../lib/rechnungenRules';
import type { RechnungEntry } from '../../lib/stornoPairs';
import { searchMatcher } from '../../lib/search';

export type RechnungFilter = 'alle' | 'offen' | 'bezahlt' | 'entwurf';

// A cancelled invoice and its cancellation invoice settle each other: a pair is never open.
function passesFilter(e: RechnungEntry, filter: RechnungFilter): boolean {
  if (filter === 'alle') return true;
  if (e.kind === 'pair') return false;
  if (filter === 'offen') return asksForPayment(e.rechnung);
  return e.rechnung.status === filter;
}

function matches(e: RechnungEntry, has: ReturnType<typeof searchMatcher>): boolean {
  if (e.kind === 'single') return has(e.rechnung.rechnungsnummer) || has(e.rechnung.patientName);
  const { original, storno } = e.pair;
  return has(original.rechnungsnummer) || has(original.patientName) || has(storno.rechnungsnummer);
}

/** The entries shown for a filter and a search text (which applies from two characters on). */
export function filterRechnungEntries(entries: readonly RechnungEntry[], filter: RechnungFilter, search: string): RechnungEntry[] {
  const needle = search.trim();
  const searching = needle.length >= 2;
  const has = searchMatcher(needle);
  return entries.filter((e) => passesFilter(e, filter) && (!searching || matches(e, has)));
}

export const rechnungCount = (n: number) => `${n} ${n === 1 ? 'Rechnung' : 'Rechnungen'}`;

export const entryKey = (e: RechnungEntry) => (e.kind === 'pair' ? `pair-${e.pair.original.id}` : `r-${e.rechnung.id}`);
