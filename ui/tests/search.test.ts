import { describe, expect, it } from 'vitest';

import type { Dokument, Patient, Rechnung, Therapie } from '../src/api/types';
import { filterDokumente } from '../src/features/dokumente/dokumenteRules';
import { filterRechnungEntries } from '../src/features/rechnungen/rechnungList';
import { searchResults } from '../src/layout/searchResults';
import { patientMatches, searchMatcher } from '../src/lib/search';
import { filterTherapien } from '../src/lib/therapienRules';

const NAMES = ['Özlem Yıldız', 'Ümit Kaya', 'Ängelika Roth', 'Jonas Schäfer', 'Eva Müller', 'Karl Weiß'];
// Every spelling of a name finds it, in every list the page filters itself.
const QUERIES: [string, string][] = [
  ['özlem', 'Özlem Yıldız'],
  ['ÖZLEM', 'Özlem Yıldız'],
  ['ümit', 'Ümit Kaya'],
  ['ängelika', 'Ängelika Roth'],
  ['SCHÄFER', 'Jonas Schäfer'],
  ['MÜLLER', 'Eva Müller'],
  ['mü', 'Eva Müller'],
  ['WEISS', 'Karl Weiß'],
  ['weiß', 'Karl Weiß'],
  ['WEIẞ', 'Karl Weiß'],
  // Decomposed umlauts, as some keyboards send them.
  ['mu\u0308ller', 'Eva Müller'],
];

const patient = (id: number, name: string): Patient => ({
  id,
  name,
  geburtsdatum: '1980-01-01',
  telefon: id === 2 ? '0911 7788' : null,
  email: null,
  strasse: 'Weg 1',
  plz: '90402',
  ort: id === 4 ? 'Gießen' : 'Nürnberg',
  steigerungsfaktor: 2.3,
});
const patients = NAMES.map((n, i) => patient(i + 1, n));
const therapien = patients.map(
  (p) => ({ id: p.id, patientId: p.id, patientName: p.name, status: 'laufend', diagnoseIcd10: null }) as Therapie,
);
const dokumente = patients.map(
  (p) =>
    ({
      id: p.id,
      patientId: p.id,
      patientName: p.name,
      betreff: 'Bericht',
      empfaenger: null,
      datum: '2026-01-01',
      status: 'entwurf',
    }) as Dokument,
);
const rechnungen = patients.map(
  (p) => ({ id: p.id, patientName: p.name, rechnungsnummer: `RE-2026-000${p.id}`, status: 'entwurf' }) as Rechnung,
);

const FILTERS: [string, (q: string) => string[]][] = [
  ['patient pickers', (q) => patients.filter((p) => patientMatches(searchMatcher(q), p)).map((p) => p.name)],
  ['therapies', (q) => filterTherapien(therapien, 'alle', q).map((t) => t.patientName)],
  ['letters', (q) => filterDokumente(dokumente, 'alle', q).map((d) => d.patientName)],
  [
    'invoices',
    (q) =>
      filterRechnungEntries(
        rechnungen.map((rechnung) => ({ kind: 'single', rechnung }) as never),
        'alle',
        q,
      ).map((e) => (e as { rechnung: Rechnung }).rechnung.patientName),
  ],
  [
    'quick search',
    (q) =>
      searchResults(q, { patienten: patients, therapien: [], rechnungen: [], dokumente: [] })
        .filter((e) => e.kind === 'patient')
        .map((e) => e.title),
  ],
];

describe('search folds German letters', () => {
  it.each(FILTERS)('%s', (_, filter) => {
    for (const [query, name] of QUERIES) expect(filter(query), query).toEqual([name]);
  });

  it('patients are found by place and phone as well', () => {
    const found = (q: string) => patients.filter((p) => patientMatches(searchMatcher(q), p)).map((p) => p.name);
    expect(found('GIESSEN')).toEqual(['Jonas Schäfer']);
    expect(found('0911 77')).toEqual(['Ümit Kaya']);
    expect(found('nürnb')).toHaveLength(5);
  });
});
