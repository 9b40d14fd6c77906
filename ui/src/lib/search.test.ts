import { describe, expect, it } from 'vitest';

import tableText from '../../../tests/fixtures/search-fold.json?raw';
import { compareNames, foldForSearch, foldPhone, patientMatches, searchMatcher } from './search';

interface Table {
  fold: [string, string][];
  phone: [string, string][];
  search: { patients: { name: string; ort: string; telefon: string | null }[]; queries: [string, string[]][] };
  order: string[];
}
const table = JSON.parse(tableText) as Table;

// The back end's tests read the same table (tests/text/fold_test.cpp, tests/patienten).
describe('the shared folding table', () => {
  it('folds texts and phone numbers as the back end does', () => {
    for (const [text, folded] of table.fold) expect(foldForSearch(text), text).toBe(folded);
    for (const [text, folded] of table.phone) expect(foldPhone(text), text).toBe(folded);
  });

  it('finds the patients the back end finds, by name, place and phone number', () => {
    for (const [query, want] of table.search.queries) {
      const has = searchMatcher(query);
      const found = table.search.patients
        .filter((p) => patientMatches(has, p))
        .map((p) => p.name)
        .sort(compareNames);
      expect(found, query).toEqual(want);
    }
  });

  it('orders names as the store lists them', () => {
    const shuffled = table.order.map((_, i) => table.order[(i * 7) % table.order.length]);
    expect(shuffled.sort(compareNames)).toEqual(table.order);
  });
});
