// The session list's filter as sent to the host, its count, and the GOÄ code choice.
import { describe, expect, it } from 'vitest';

import type { GoaTarif } from '../../api/types';
import { sitzungCount, sitzungenFilter } from './sitzungenRules';
import { goaChoices } from '../../lib/goa';

describe('the session list', () => {
  it('searches from two characters, takes the local day, and counts in German', () => {
    const now = new Date(2024, 4, 10, 23, 50);
    expect(sitzungenFilter('offen', 'alle', 'z', now)).toEqual({
      abrechnung: 'offen',
      dokumentation: 'alle',
      suche: null,
      heute: '2024-05-10',
    });
    expect(sitzungenFilter('alle', 'ohne', 'Ze', now).suche).toBe('Ze');
    expect([sitzungCount(1), sitzungCount(0), sitzungCount(2)]).toEqual(['1 Sitzung', '0 Sitzungen', '2 Sitzungen']);
  });

  it('offers each GOÄ code once, named by its newest tariff', () => {
    const tarif = (code: string, beschreibung: string, gueltigAb: string) => ({ code, beschreibung, gueltigAb }) as GoaTarif;
    expect(
      goaChoices([tarif('861', 'Neu', '2025-01-01'), tarif('861', 'Alt', '2020-01-01'), tarif('870', 'Verhaltenstherapie', '2020-01-01')]),
    ).toEqual([
      { value: '861', label: '861 - Neu' },
      { value: '870', label: '870 - Verhaltenstherapie' },
    ]);
  });
});
