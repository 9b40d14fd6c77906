// The invoice list's filters and search over pairs and singles.
import { describe, expect, it } from 'vitest';

import type { Rechnung } from '../../api/types';
import { mergedRechnungEntries } from '../../lib/stornoPairs';
import { entryKey, filterRechnungEntries, type RechnungFilter } from './rechnungList';

const r = (id: number, status: string, rechnungsnummer: string, patientName: string, storniertRechnungId: number | null = null) =>
  ({
    id,
    status,
    rechnungsnummer,
    patientName,
    storniertRechnungId,
    rechnungsdatum: `2026-01-${String(10 + id).padStart(2, '0')}`,
  }) as Rechnung;

const LIST = [
  r(1, 'storniert', '2026-0001', 'Anna Berg'),
  r(2, 'bezahlt', '2026-0002', 'Anna Berg', 1), // settled pair
  r(3, 'storniert', '2026-0003', 'Carl Dorn'),
  r(4, 'versendet', '2026-0004', 'Carl Dorn', 3), // pair not settled
  r(5, 'bezahlt', '2026-0005', 'Eva Frei'),
  r(6, 'gemahnt', '2026-0006', 'Eva Frei'),
  r(7, 'entwurf', 'ENTWURF-7', 'Gerd Hahn'),
  r(8, 'versendet', '2025-0108', 'Ina Jung'),
];
const entries = mergedRechnungEntries(LIST);
const shown = (filter: RechnungFilter, search = '') => filterRechnungEntries(entries, filter, search).map(entryKey).sort();

describe('invoice list filters', () => {
  it.each<[RechnungFilter, string[]]>([
    ['alle', ['pair-1', 'pair-3', 'r-5', 'r-6', 'r-7', 'r-8']],
    ['offen', ['r-6', 'r-8']], // a pair asks for no payment, settled or not
    ['bezahlt', ['r-5']], // pairs never show, settled ones included
    ['entwurf', ['r-7']],
  ])('%s shows %j', (filter, keys) => {
    expect(shown(filter)).toEqual(keys);
  });

  it.each([
    ['0004', ['pair-3']], // a pair through its cancellation invoice's number
    ['20', ['pair-1', 'pair-3', 'r-5', 'r-6', 'r-8']],
    ['anna', ['pair-1']],
    ['EVA', ['r-5', 'r-6']],
    ['e', ['pair-1', 'pair-3', 'r-5', 'r-6', 'r-7', 'r-8']], // one character filters nothing
    ['zzz', []],
  ])('search %j finds %j', (search, keys) => {
    expect(shown('alle', search)).toEqual(keys);
  });
});
