// The session list's filters and the GOÄ code choice.
import { describe, expect, it } from 'vitest';

import type { GoaTarif, Sitzung } from '../../api/types';
import { filterSitzungen, sitzungCount } from './sitzungenRules';
import { goaChoices } from '../../lib/goa';

const NOW = new Date(2024, 4, 10, 23, 50);
let nextId = 1;
const s = (datum: string, more: Partial<Sitzung> = {}): Sitzung => ({
  id: nextId++,
  terminId: 0,
  therapieId: 1,
  patientId: 1,
  patientName: 'Anna Berg',
  datum,
  uhrzeit: '09:00',
  goaCode: '870',
  dokumentation: null,
  istAbgerechnet: false,
  ...more,
});

describe('the session list', () => {
  const past = s('2024-05-02');
  const today = s('2024-05-10', { dokumentation: '   ' });
  const billed = s('2024-04-01', { istAbgerechnet: true, dokumentation: 'Verlauf', patientName: 'Otto Zeh', goaCode: '861' });
  const future = s('2024-05-11');
  const futureDone = s('2024-06-01', { dokumentation: 'Plan' });
  const all = [billed, past, futureDone, today, future];
  const ids = (list: Sitzung[]) => list.map((x) => x.id);

  it.each([
    ['alle', 'alle', '', [futureDone, future, today, past, billed]],
    ['offen', 'alle', '', [today, past]],
    ['abgerechnet', 'alle', '', [billed]],
    ['alle', 'dokumentiert', '', [futureDone, billed]],
    ['alle', 'ohne', '', [today, past]],
    ['alle', 'alle', 'o', [futureDone, future, today, past, billed]],
    ['alle', 'alle', 'ZE', [billed]],
    ['alle', 'alle', '86', [billed]],
    ['offen', 'ohne', 'anna', [today, past]],
  ] as const)('billing %s, documentation %s, search %j', (billing, doku, search, expected) => {
    expect(ids(filterSitzungen(all, billing, doku, search, NOW))).toEqual(ids([...expected]));
  });

  it('keeps the order within a day and counts in German', () => {
    const late = s('2024-05-03', { uhrzeit: '16:00' });
    const early = s('2024-05-03', { uhrzeit: '08:00' });
    expect(ids(filterSitzungen([late, early, s('2024-05-04')], 'alle', 'alle', '', NOW)).slice(1)).toEqual([late.id, early.id]);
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
