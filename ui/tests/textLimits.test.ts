// Overlong texts per field: the page refuses each at its field, within the limit it shares with
// the back end (src/records/text_limits.json), so nothing overlong is sent.
import { describe, expect, it } from 'vitest';

import type { Patient, Therapie } from '../src/api/types';
import { dokumentSchema, dokumentValues } from '../src/features/dokumente/dokumenteRules';
import { tarifProblems } from '../src/features/einstellungen/goa/goaForm';
import { PRAXIS_START, praxisProblems } from '../src/features/einstellungen/praxis/praxisForm';
import { absageSchema, terminSchema, terminValues } from '../src/features/kalender/terminForm';
import { patientEditRecord, patientSchema, patientValues } from '../src/features/patienten/patientenRules';
import { fieldErrors } from '../src/lib/form';
import { therapieEditRecord, therapieSchema, therapieValues } from '../src/lib/therapienRules';
import { overlongText, textLimit } from '../src/lib/textLimits';
import type { z } from '../src/lib/zod';

const NOW = new Date(2026, 11, 18);
const over = (...[owner, key]: Parameters<typeof textLimit>) => 'x'.repeat(textLimit(owner, key) + 1);
const tooLong = (max: string, typed: string) => `Zu lang: höchstens ${max} Zeichen (eingegeben: ${typed})`;

const patient: Patient = {
  id: 1,
  name: 'Anna Berg',
  geburtsdatum: '1980-04-01',
  telefon: null,
  email: null,
  strasse: 'Hauptstr. 1',
  plz: '12345',
  ort: 'Berlin',
  steigerungsfaktor: 2.3,
};
const therapie = { id: 1, patientId: 1, patientName: 'A', startDatum: '2026-01-01', status: 'laufend', notizen: null } as Therapie;

function errorAt<T extends Record<string, unknown>>(schema: z.ZodType<T>, values: T, key: keyof T) {
  const r = schema.safeParse(values);
  return r.success ? undefined : fieldErrors<T>(r.error)[key];
}
const refusal = (r: { error: string } | object): string | undefined => ('error' in r ? r.error : undefined);

describe('overlong texts', () => {
  // Where a form's own rule bounds a field tighter, its message shows; else the shared limit's.
  it.each<[string, () => string | undefined, string]>([
    [
      'a patient name',
      () => errorAt(patientSchema(), { ...patientValues(patient), name: 'x'.repeat(40000) }, 'name'),
      'Name darf maximal 100 Zeichen haben',
    ],
    [
      'a phone number in place',
      () => refusal(patientEditRecord(patient, { field: 'telefon', telefon: over('NewPatient', 'telefon') })),
      'Telefonnummer zu lang',
    ],
    [
      'therapy notes',
      () => errorAt(therapieSchema, { ...therapieValues(1, null, NOW), notizen: over('NewTherapie', 'notizen') }, 'notizen'),
      'Notizen zu lang',
    ],
    // In place the notes have no rule of their own: the shared limit holds.
    [
      'therapy notes in place',
      () => refusal(therapieEditRecord(therapie, { field: 'notizen', notizen: over('NewTherapie', 'notizen') })),
      tooLong('10.000', '10.001'),
    ],
    [
      'an appointment note',
      () => errorAt(terminSchema, { ...terminValues(null, '2026-12-18', '09:00'), notiz: over('NewTermin', 'notiz') }, 'notiz'),
      tooLong('2.000', '2.001'),
    ],
    [
      'a cancellation reason',
      () => errorAt(absageSchema, { abgesagtVon: 'patient', kurzfristig: false, grund: over('NewTerminabsage', 'grund') }, 'grund'),
      tooLong('2.000', '2.001'),
    ],
    [
      'a letter',
      () => errorAt(dokumentSchema, { ...dokumentValues(1, null, NOW), betreff: 'B', inhalt: over('NewDokument', 'inhalt') }, 'inhalt'),
      'Inhalt zu lang',
    ],
    [
      'a practice name',
      () => praxisProblems({ ...PRAXIS_START, praxisname: over('UpdatePraxisStammdaten', 'praxisname') }).praxisname,
      tooLong('200', '201'),
    ],
    [
      'a tariff description',
      () =>
        tarifProblems({
          code: '870',
          beschreibung: over('NewGoaTarif', 'beschreibung'),
          punktzahl: '10',
          gueltigAb: '2024-01-01',
          gueltigBis: '',
        }).beschreibung,
      tooLong('2.000', '2.001'),
    ],
    [
      'a session documentation',
      () => overlongText('NewSitzung', 'dokumentation', over('NewSitzung', 'dokumentation')),
      tooLong('200.000', '200.001'),
    ],
    ['a patient search', () => overlongText('search_patients', 'query', over('search_patients', 'query')), tooLong('100', '101')],
  ])('%s beyond its limit is refused at its field', (_what, check, expected) => expect(check()).toBe(expected));

  it('counts characters as the back end does, not UTF-16 units, and takes a text at its limit', () => {
    const max = textLimit('NewSitzung', 'dokumentation');
    // Each emoji is two UTF-16 units and one character.
    expect(overlongText('NewSitzung', 'dokumentation', '😀'.repeat(max))).toBeUndefined();
    expect(overlongText('NewSitzung', 'dokumentation', '😀'.repeat(max + 1))).toBe(tooLong('200.000', '200.001'));
    expect(overlongText('search_patients', 'query', 'ä'.repeat(textLimit('search_patients', 'query')))).toBeUndefined();
    expect(refusal(therapieEditRecord(therapie, { field: 'notizen', notizen: 'x'.repeat(10000) }))).toBeUndefined();
  });
});
