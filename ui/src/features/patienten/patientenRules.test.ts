// The patient form's rules and records, and the records of in-place edits.
import { describe, expect, it } from 'vitest';

import type { EinwilligungsStatus, Patient } from '../../api/types';
import { fieldErrors } from '../../lib/form';
import { einwilligungState, openPatientEdit, patientEditRecord, patientSchema, toNewPatient, type PatientValues } from './patientenRules';

const NOW = Date.UTC(2026, 5, 15, 12);
const valid: PatientValues = {
  name: 'Anna Berg',
  geburtsdatum: '1980-04-01',
  telefon: '',
  email: '',
  strasse: 'Hauptstr. 1',
  plz: '12345',
  ort: 'Berlin',
  steigerungsfaktor: '',
};

function messages(patch: Partial<PatientValues>) {
  const r = patientSchema(() => NOW).safeParse({ ...valid, ...patch });
  return r.success ? {} : fieldErrors<PatientValues>(r.error);
}

describe('patient form rules', () => {
  it.each<[Partial<PatientValues>, keyof PatientValues, string | undefined]>([
    [{ name: 'A' }, 'name', 'Name muss mindestens 2 Zeichen haben'],
    [{ name: 'x'.repeat(101) }, 'name', 'Name darf maximal 100 Zeichen haben'],
    [{ name: 'x'.repeat(100) }, 'name', undefined],
    // Both date rules fail: the later one's message shows.
    [{ geburtsdatum: '01.04.1980' }, 'geburtsdatum', 'Ungültiges Datum'],
    [{ geburtsdatum: '1899-12-31' }, 'geburtsdatum', 'Ungültiges Geburtsdatum'],
    [{ geburtsdatum: '1900-01-01' }, 'geburtsdatum', undefined],
    [{ geburtsdatum: '2026-06-15' }, 'geburtsdatum', undefined],
    [{ geburtsdatum: '2026-06-16' }, 'geburtsdatum', 'Ungültiges Geburtsdatum'],
    [{ geburtsdatum: '1980-02-30' }, 'geburtsdatum', 'Ungültiges Datum'],
    [{ telefon: '1'.repeat(31) }, 'telefon', 'Telefonnummer zu lang'],
    [{ email: 'kein-at' }, 'email', 'Ungültige E-Mail-Adresse'],
    [{ email: 'a@b.de' }, 'email', undefined],
    [{ strasse: 'Ab' }, 'strasse', 'Straße muss mindestens 3 Zeichen haben'],
    [{ plz: '1234' }, 'plz', 'PLZ muss 5 Ziffern haben'],
    [{ plz: '1234a' }, 'plz', 'PLZ muss 5 Ziffern haben'],
    [{ ort: 'B' }, 'ort', 'Ort muss mindestens 2 Zeichen haben'],
    [{ ort: 'x'.repeat(51) }, 'ort', 'Ort darf maximal 50 Zeichen haben'],
    [{ steigerungsfaktor: '0.9' }, 'steigerungsfaktor', 'Faktor muss mindestens 1 sein'],
    [{ steigerungsfaktor: '3.6' }, 'steigerungsfaktor', 'Faktor darf maximal 3,5 sein'],
    [{ steigerungsfaktor: '3.5' }, 'steigerungsfaktor', undefined],
    [{ steigerungsfaktor: '2,345' }, 'steigerungsfaktor', 'Der Steigerungsfaktor darf höchstens zwei Nachkommastellen haben.'],
    [{ steigerungsfaktor: '2,35' }, 'steigerungsfaktor', undefined],
    [{ steigerungsfaktor: '2,350' }, 'steigerungsfaktor', undefined],
  ])('%j → %s: %s', (patch, key, message) => {
    expect(messages(patch)[key]).toBe(message);
  });

  it('hands on telefon, email and the factor only when entered', () => {
    expect(toNewPatient(valid)).toEqual({
      name: 'Anna Berg',
      geburtsdatum: '1980-04-01',
      strasse: 'Hauptstr. 1',
      plz: '12345',
      ort: 'Berlin',
    });
    expect(toNewPatient({ ...valid, telefon: '030 1', email: 'a@b.de', steigerungsfaktor: '2.3' })).toMatchObject({
      telefon: '030 1',
      email: 'a@b.de',
      steigerungsfaktor: 2.3,
    });
  });
});

describe('in-place edits of a patient', () => {
  const p: Patient = {
    id: 4,
    name: 'Anna Berg',
    geburtsdatum: '1980-04-01',
    telefon: '030 1',
    email: null,
    strasse: 'Hauptstr. 1',
    plz: '12345',
    ort: 'Berlin',
    steigerungsfaktor: 0,
  };

  it('sends the loaded patient with the edited field, trimmed, blanks absent', () => {
    expect(patientEditRecord(p, { field: 'telefon', telefon: '   ' })).toEqual({
      patient: { ...p, id: undefined, telefon: undefined, email: undefined, steigerungsfaktor: undefined },
    });
    const r = patientEditRecord(p, { field: 'adresse', strasse: ' Ring 2 ', plz: ' 89073 ', ort: ' Ulm ' });
    expect(r).toMatchObject({ patient: { strasse: 'Ring 2', plz: '89073', ort: 'Ulm', telefon: '030 1' } });
    expect(patientEditRecord({ ...p, steigerungsfaktor: 2.3 }, { field: 'name', name: ' Anna B. ' })).toMatchObject({
      patient: { name: 'Anna B.', steigerungsfaktor: 2.3 },
    });
    expect(patientEditRecord(p, { field: 'steigerungsfaktor', steigerungsfaktor: '2.5' })).toMatchObject({
      patient: { steigerungsfaktor: 2.5 },
    });
  });

  // The blank checks first, then the form's rule of the edited field.
  it.each([
    [{ field: 'name', name: '  ' }, 'Name darf nicht leer sein.'],
    [{ field: 'name', name: ' A ' }, 'Name muss mindestens 2 Zeichen haben'],
    [{ field: 'geburtsdatum', geburtsdatum: '' }, 'Geburtsdatum darf nicht leer sein.'],
    [{ field: 'geburtsdatum', geburtsdatum: '2999-01-01' }, 'Ungültiges Geburtsdatum'],
    [{ field: 'adresse', strasse: 'Ring 2', plz: '12345', ort: ' ' }, 'Adresse muss vollständig sein.'],
    [{ field: 'adresse', strasse: 'Ring 2', plz: '', ort: 'B' }, 'Adresse muss vollständig sein.'],
    [{ field: 'adresse', strasse: 'Ring 2', plz: '1', ort: 'Ulm' }, 'PLZ muss 5 Ziffern haben'],
    [{ field: 'adresse', strasse: 'Ri', plz: '1', ort: 'U' }, 'Straße muss mindestens 3 Zeichen haben'],
    [{ field: 'email', email: 'kein-at' }, 'Ungültige E-Mail-Adresse'],
    [{ field: 'telefon', telefon: '1'.repeat(31) }, 'Telefonnummer zu lang'],
    [{ field: 'steigerungsfaktor', steigerungsfaktor: '9' }, 'Faktor darf maximal 3,5 sein'],
    [{ field: 'steigerungsfaktor', steigerungsfaktor: 'abc' }, 'Bitte eine Zahl eingeben'],
    [{ field: 'steigerungsfaktor', steigerungsfaktor: '2,345' }, 'Der Steigerungsfaktor darf höchstens zwei Nachkommastellen haben.'],
  ] as const)('refuses %j', (edit, error) => {
    expect(patientEditRecord(p, edit, () => NOW)).toEqual({ error });
  });

  it('checks only the edited field: a stored value the form would refuse does not block another edit', () => {
    expect(patientEditRecord({ ...p, plz: '1' }, { field: 'telefon', telefon: '030 2' })).toMatchObject({
      patient: { plz: '1', telefon: '030 2' },
    });
  });

  it('opens a missing phone or e-mail as empty text and a factor of 0 as none', () => {
    expect(openPatientEdit(p, 'email')).toEqual({ field: 'email', email: '' });
    expect(openPatientEdit(p, 'steigerungsfaktor')).toEqual({ field: 'steigerungsfaktor', steigerungsfaktor: '' });
  });
});

describe('consent state', () => {
  const e = (widerrufenAm: string | null) => ({
    id: 1,
    patientId: 1,
    typ: 'dsgvo_basis',
    erteiltAm: '2024-01-02',
    widerrufenAm,
    notizen: null,
  });
  const status = (dsgvoBasis: ReturnType<typeof e> | null) => ({ dsgvoBasis }) as unknown as EinwilligungsStatus;

  it('is none, active or withdrawn', () => {
    expect(einwilligungState(status(null), 'dsgvoBasis')).toEqual({ kind: 'none' });
    expect(einwilligungState(status(e(null)), 'dsgvoBasis')).toEqual({ kind: 'active', erteiltAm: '2024-01-02' });
    expect(einwilligungState(status(e('2024-03-04')), 'dsgvoBasis')).toEqual({ kind: 'withdrawn', widerrufenAm: '2024-03-04' });
  });
});
