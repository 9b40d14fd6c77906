// The invoice list's filter and search over pairs and single invoices.
import type { InvoiceEntry } from './cancellationPairs';

export type InvoiceFilter = 'alle' | 'offen' | 'bezahlt' | 'entwurf';

function passesFilter(e: InvoiceEntry, filter: InvoiceFilter): boolean {
  if (filter === 'alle') return true;
  if (e.kind === 'pair') return filter === 'offen' && e.pair.storno.status !== 'bezahlt';
  const s = e.rechnung.status;
  if (filter === 'offen') return s === 'versendet' || s === 'gemahnt';
  return s === filter;
}

function matches(e: InvoiceEntry, needle: string): boolean {
  const has = (text: string | null | undefined) => (text ?? '').toLowerCase().includes(needle);
  if (e.kind === 'single') return has(e.rechnung.rechnungsnummer) || has(e.rechnung.patientName);
  const { original, storno } = e.pair;
  return has(original.rechnungsnummer) || has(original.patientName) || has(storno.rechnungsnummer);
}

/** The entries shown for a filter and a search text (which applies from two characters on). */
export function filterInvoiceEntries(entries: readonly InvoiceEntry[], filter: InvoiceFilter, search: string): InvoiceEntry[] {
  const needle = search.trim().toLowerCase();
  const searching = needle.length >= 2;
  return entries.filter((e) => passesFilter(e, filter) && (!searching || matches(e, needle)));
}

export const invoiceCount = (n: number) => `${n} ${n === 1 ? 'Rechnung' : 'Rechnungen'}`;

export const entryKey = (e: InvoiceEntry) => (e.kind === 'pair' ? `pair-${e.pair.original.id}` : `r-${e.rechnung.id}`);
