import { describe, expect, it } from 'vitest';

import type { GoaTarif } from '../api/types';
import { byGoaCode, goaChoices } from './goa';

const tarif = (id: number, code: string, gueltigAb = '2013-01-01'): GoaTarif =>
  ({ id, code, beschreibung: `Leistung ${code}`, punktzahl: 100, gueltigAb }) as GoaTarif;

describe('GOÄ codes by number', () => {
  // The back end orders codes as text: "849" before "85", "870a" before "871".
  const list = [
    tarif(1, '1'),
    tarif(2, '849'),
    tarif(3, '85'),
    tarif(4, '870', '2026-01-01'),
    tarif(5, '870'),
    tarif(6, '870a'),
    tarif(7, '871'),
  ];

  it('orders the codes by their number and keeps the newest tariff of a code first', () => {
    expect(byGoaCode(list).map((t) => t.id)).toEqual([1, 3, 2, 4, 5, 6, 7]);
  });

  it('lists each code once in that order', () => {
    expect(goaChoices(list).map((c) => c.value)).toEqual(['1', '85', '849', '870', '870a', '871']);
  });
});
