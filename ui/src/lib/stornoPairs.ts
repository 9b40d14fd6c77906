// Cancelled invoices shown together with their cancellation invoices.
import type { Rechnung } from '../api/types';

export interface StornoPair {
  original: Rechnung;
  storno: Rechnung;
}

export function splitStornoPairs(rechnungen: Rechnung[]): { paerchen: StornoPair[]; einzeln: Rechnung[] } {
  const stornoFor = new Map<number, Rechnung>();
  for (const r of rechnungen) if (r.storniertRechnungId !== null) stornoFor.set(r.storniertRechnungId, r);
  const paerchen: StornoPair[] = [];
  const einzeln: Rechnung[] = [];
  for (const r of rechnungen) {
    const storno = stornoFor.get(r.id);
    if (r.status === 'storniert' && storno) paerchen.push({ original: r, storno });
    else if (r.storniertRechnungId === null) einzeln.push(r);
  }
  return { paerchen, einzeln };
}

export type RechnungEntry = { kind: 'pair'; pair: StornoPair } | { kind: 'single'; rechnung: Rechnung };

const dateOf = (e: RechnungEntry) => (e.kind === 'pair' ? e.pair.original.rechnungsdatum : e.rechnung.rechnungsdatum);

/** Pairs and singles in one list, newest date first (dates compared as text); on equal dates pairs first. */
export function mergedRechnungEntries(rechnungen: Rechnung[]): RechnungEntry[] {
  const { paerchen, einzeln } = splitStornoPairs(rechnungen);
  const entries: RechnungEntry[] = [
    ...paerchen.map((pair) => ({ kind: 'pair', pair }) as const),
    ...einzeln.map((rechnung) => ({ kind: 'single', rechnung }) as const),
  ];
  // Array sort is stable: equal dates keep pairs before singles, each in list order.
  return entries.sort((a, b) => (dateOf(a) < dateOf(b) ? 1 : dateOf(a) > dateOf(b) ? -1 : 0));
}
