// The therapy form's rules and record, progress, the list's selection and in-place edits.
import { describe, expect, it } from 'vitest';

import type { Therapie } from '../api/types';
import { fieldErrors } from './form';
import {
  filterTherapien,
  therapieEditRecord,
  therapieLabels,
  therapieProgress,
  therapieSchema,
  therapieValues,
  toNewTherapie,
  type TherapieValues,
} from './therapienRules';

const therapie = (id: number, more: Partial<Therapie> = {}): Therapie => ({
  id,
  patientId: 3,
  patientName: 'Anna Berg',
  startDatum: '2024-01-10',
  endDatum: null,
  status: 'laufend',
  geplanteSitzungen: null,
  verwendeteSitzungen: 0,
  diagnoseIcd10: null,
  notizen: null,
  ...more,
});

describe('therapy form', () => {
  const valid = therapieValues(3, null, new Date(2026, 5, 15, 23, 30));
  const messages = (patch: Partial<TherapieValues>) => {
    const r = therapieSchema.safeParse({ ...valid, ...patch });
    return r.success ? {} : fieldErrors<TherapieValues>(r.error);
  };

  it('starts today (local date), running, for the given patient', () => {
    expect(valid).toMatchObject({ patientId: '3', startDatum: '2026-06-15', status: 'laufend', endDatum: '' });
  });

  it.each<[Partial<TherapieValues>, keyof TherapieValues, string | undefined]>([
    [{ patientId: '0' }, 'patientId', 'Patient muss ausgewählt werden'],
    [{ startDatum: '15.06.2026' }, 'startDatum', 'Ungültiges Datum'],
    [{ status: 'beendet', endDatum: '2026-6-1' }, 'endDatum', 'Ungültiges Datum'],
    [{ geplanteSitzungen: '0' }, 'geplanteSitzungen', 'Muss eine positive Zahl sein'],
    [{ geplanteSitzungen: '-3' }, 'geplanteSitzungen', 'Muss eine positive Zahl sein'],
    [{ geplanteSitzungen: '25' }, 'geplanteSitzungen', undefined],
    [{ diagnoseIcd10: 'x'.repeat(21) }, 'diagnoseIcd10', 'ICD-10 Code zu lang'],
    [{ notizen: 'x'.repeat(2001) }, 'notizen', 'Notizen zu lang'],
    [{ notizen: 'x'.repeat(2000) }, 'notizen', undefined],
  ])('%j → %s: %s', (patch, key, message) => {
    expect(messages(patch)[key]).toBe(message);
  });

  it('hands on optional members only when entered; an end date only for a finished therapy', () => {
    expect(toNewTherapie(valid)).toEqual({ patientId: 3, startDatum: '2026-06-15', status: 'laufend' });
    expect(
      toNewTherapie({ ...valid, status: 'beendet', endDatum: '2026-07-01', geplanteSitzungen: '25', diagnoseIcd10: 'F32.1', notizen: 'n' }),
    ).toEqual({
      patientId: 3,
      startDatum: '2026-06-15',
      status: 'beendet',
      endDatum: '2026-07-01',
      geplanteSitzungen: 25,
      diagnoseIcd10: 'F32.1',
      notizen: 'n',
    });
    // Chosen, then hidden again by going back to "Laufend".
    expect(toNewTherapie({ ...valid, endDatum: '2026-07-01' })).not.toHaveProperty('endDatum');
  });
});

describe('progress', () => {
  it.each([
    [25, 20, 80, true],
    [25, 19, 76, false],
    [25, 30, 100, true],
    [null, 12, 0, false],
    [0, 12, 0, false],
  ])('%s planned, %s used: %s %%, near the limit %s', (geplanteSitzungen, verwendeteSitzungen, percent, nearLimit) => {
    expect(therapieProgress({ geplanteSitzungen, verwendeteSitzungen })).toEqual({ percent, nearLimit });
  });
});

describe('therapy list', () => {
  const list = [
    therapie(1, { patientName: 'Anna Berg', diagnoseIcd10: 'F32.1' }),
    therapie(2, { patientName: 'Otto F3rn', status: 'beendet' }),
    therapie(3, { patientName: 'Eva Zeh', status: 'beendet', diagnoseIcd10: 'f33.0' }),
    therapie(4, { patientName: 'Max Roth', status: 'beendet', diagnoseIcd10: 'F43.2' }),
  ];
  const ids = (ts: Therapie[]) => ts.map((t) => t.id);

  it('filters by status, then by two or more characters of name or diagnosis in any case', () => {
    expect(ids(filterTherapien(list, 'alle', ''))).toEqual([1, 2, 3, 4]);
    expect(ids(filterTherapien(list, 'beendet', ''))).toEqual([2, 3, 4]);
    expect(ids(filterTherapien(list, 'beendet', 'F'))).toEqual([2, 3, 4]);
    expect(ids(filterTherapien(list, 'beendet', 'F3'))).toEqual([2, 3]);
    expect(ids(filterTherapien(list, 'laufend', 'f3'))).toEqual([1]);
  });
});

describe('in-place edits of a therapy', () => {
  // Half past midnight local time: in Germany the UTC day is still the day before.
  const NOW = new Date(2026, 5, 16, 0, 30);
  const t = therapie(7, { geplanteSitzungen: 25, diagnoseIcd10: 'F32.1', notizen: 'alt' });

  it('finishes without an end date on the local day and clears it when running again', () => {
    expect(therapieEditRecord(t, { field: 'status', status: 'beendet', endDatum: '' }, NOW)).toMatchObject({
      therapie: { status: 'beendet', endDatum: '2026-06-16' },
    });
    const back = therapieEditRecord(
      { ...t, status: 'beendet', endDatum: '2026-06-01' },
      { field: 'status', status: 'laufend', endDatum: '2026-06-01' },
    );
    expect(back).toMatchObject({ therapie: { status: 'laufend', endDatum: undefined } });
  });

  it('keeps the other fields; blanks and an emptied count become absent', () => {
    expect(therapieEditRecord(t, { field: 'geplanteSitzungen', geplanteSitzungen: '' })).toEqual({
      therapie: { patientId: 3, startDatum: '2024-01-10', status: 'laufend', diagnoseIcd10: 'F32.1', notizen: 'alt' },
    });
    expect(therapieEditRecord(t, { field: 'notizen', notizen: '  ' })).toMatchObject({
      therapie: { notizen: undefined, geplanteSitzungen: 25 },
    });
    expect(therapieEditRecord(t, { field: 'diagnoseIcd10', diagnoseIcd10: ' F33.1 ' })).toMatchObject({
      therapie: { diagnoseIcd10: 'F33.1' },
    });
  });

  it.each([
    [{ field: 'startDatum', startDatum: '' }, 'Startdatum darf nicht leer sein.'],
    [{ field: 'geplanteSitzungen', geplanteSitzungen: '0' }, 'Muss eine positive Zahl sein'],
  ] as const)('refuses %j', (edit, error) => {
    expect(therapieEditRecord(t, edit)).toEqual({ error });
  });
});

describe('a therapy where one is chosen', () => {
  it("names a patient with one therapy alone and tells a patient's two apart by diagnosis and start", () => {
    const labels = therapieLabels([
      therapie(1, { patientId: 7, patientName: 'Eva Kahl', startDatum: '2026-12-18' }),
      therapie(2, { patientId: 7, patientName: 'Eva Kahl', startDatum: '2017-03-01', diagnoseIcd10: 'F33.1' }),
      therapie(3, { patientId: 8, patientName: 'Jan Roth', diagnoseIcd10: 'F41.1' }),
      // A second patient of the same name with one therapy is named alone.
      therapie(4, { patientId: 9, patientName: 'Eva Kahl' }),
      // Diagnosis and start alike (a blank diagnosis is none): the number tells them apart.
      therapie(5, { patientId: 10, patientName: 'Ute Lenz', diagnoseIcd10: ' ' }),
      therapie(6, { patientId: 10, patientName: 'Ute Lenz' }),
    ]);
    expect([...labels.values()]).toEqual([
      'Eva Kahl – ohne Diagnose, seit 18.12.2026',
      'Eva Kahl – F33.1, seit 01.03.2017',
      'Jan Roth',
      'Eva Kahl',
      'Ute Lenz – ohne Diagnose, seit 10.01.2024 (Nr. 5)',
      'Ute Lenz – ohne Diagnose, seit 10.01.2024 (Nr. 6)',
    ]);
  });
});
