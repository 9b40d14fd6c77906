// Cancelled invoices with their cancellation invoices, and the merged order of the patient's invoices.
import { describe, expect, it } from 'vitest';

import type { Rechnung } from '../api/types';
import { mergedRechnungEntries, splitStornoPairs } from './stornoPairs';

const r = (id: number, status: string, rechnungsdatum: string, storniertRechnungId: number | null = null) =>
  ({ id, status, rechnungsdatum, storniertRechnungId, rechnungsnummer: `R-${id}` }) as Rechnung;

describe('cancellation pairs', () => {
  it('pairs a cancelled invoice with its cancellation; a lone cancelled invoice stays single', () => {
    const list = [
      r(1, 'storniert', '2024-01-05'),
      r(2, 'bezahlt', '2024-02-01', 1),
      r(3, 'storniert', '2024-03-01'),
      r(4, 'entwurf', '2024-01-05'),
    ];
    const { paerchen, einzeln } = splitStornoPairs(list);
    expect(paerchen.map((p) => [p.original.id, p.storno.id])).toEqual([[1, 2]]);
    expect(einzeln.map((x) => x.id)).toEqual([3, 4]);
  });

  it('an orphan cancellation invoice (its invoice missing or not cancelled) shows nowhere', () => {
    const { paerchen, einzeln } = splitStornoPairs([
      r(8, 'versendet', '2024-01-06', 99),
      r(3, 'bezahlt', '2024-01-01'),
      r(9, 'versendet', '2024-01-02', 3),
    ]);
    expect(paerchen).toEqual([]);
    expect(einzeln.map((x) => x.id)).toEqual([3]);
  });

  it('a later cancellation invoice replaces an earlier one for the same invoice', () => {
    const { paerchen } = splitStornoPairs([
      r(1, 'storniert', '2024-01-05'),
      r(2, 'versendet', '2024-01-06', 1),
      r(5, 'versendet', '2024-01-07', 1),
    ]);
    expect(paerchen[0].storno.id).toBe(5);
  });

  it('merges newest first by the cancelled invoice date; equal dates put pairs first', () => {
    const list = [
      r(4, 'entwurf', '2024-01-05'),
      r(1, 'storniert', '2024-01-05'),
      r(2, 'bezahlt', '2024-09-01', 1),
      r(6, 'versendet', '2024-04-01'),
    ];
    expect(mergedRechnungEntries(list).map((e) => (e.kind === 'pair' ? `pair ${e.pair.original.id}` : e.rechnung.id))).toEqual([
      6,
      'pair 1',
      4,
    ]);
  });
});
