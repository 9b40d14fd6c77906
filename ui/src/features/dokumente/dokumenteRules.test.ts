// The letter form's rules and record, the caret insertion of variables, and the list's selection.
import { describe, expect, it } from 'vitest';

import type { Dokument } from '../../api/types';
import { fieldErrors } from '../../lib/form';
import { filterDokumente, insertAtSelection, dokumentSchema, dokumentValues, toNewDokument, type DokumentValues } from './dokumenteRules';

const valid: DokumentValues = { ...dokumentValues(4), betreff: 'Befund', datum: '2024-03-05' };

describe('letter form', () => {
  it.each<[Partial<DokumentValues>, Partial<Record<keyof DokumentValues, string>>]>([
    [{}, {}],
    [{ patientId: '0' }, { patientId: 'Patient muss ausgewählt werden' }],
    [{ betreff: '' }, { betreff: 'Betreff erforderlich' }],
    [{ betreff: 'x'.repeat(200) }, {}],
    [{ betreff: 'x'.repeat(201) }, { betreff: 'Betreff zu lang' }],
    [{ empfaenger: 'x'.repeat(201) }, { empfaenger: 'Empfänger zu lang' }],
    [{ inhalt: 'x'.repeat(50_001) }, { inhalt: 'Inhalt zu lang' }],
    [{ datum: '5.3.20' }, { datum: 'Ungültiges Datum' }],
    [{ status: 'versendet' }, { status: expect.any(String) }],
  ])('%o gives %o', (change, want) => {
    const r = dokumentSchema.safeParse({ ...valid, ...change });
    expect(r.success ? {} : fieldErrors(r.error)).toEqual(want);
  });

  it('starts on today (local) as a draft and sends empty optional texts as absent', () => {
    const v = dokumentValues(4, null, new Date(2024, 0, 2, 0, 30));
    expect(v).toMatchObject({ patientId: '4', datum: '2024-01-02', status: 'entwurf', betreff: '', inhalt: '' });
    expect(toNewDokument({ ...valid })).toEqual({ patientId: 4, betreff: 'Befund', datum: '2024-03-05', status: 'entwurf' });
    expect(toNewDokument({ ...valid, empfaenger: 'Kasse\nPostfach', inhalt: 'Text' })).toMatchObject({
      empfaenger: 'Kasse\nPostfach',
      inhalt: 'Text',
    });
  });
});

describe('inserting a variable', () => {
  it.each([
    ['caret inside a word splits it', 'Hallo', { start: 2, end: 2 }, 'Ha{{x}}llo', 7],
    ['a selection is replaced', 'Hallo Welt', { start: 6, end: 10 }, 'Hallo {{x}}', 11],
    ['a backwards selection is the same selection', 'Hallo Welt', { start: 10, end: 6 }, 'Hallo {{x}}', 11],
    ['no caret appends', 'Hallo', null, 'Hallo{{x}}', 10],
    ['empty text', '', { start: 0, end: 0 }, '{{x}}', 5],
    ['offsets beyond the text are held to it', 'ab', { start: 9, end: 12 }, 'ab{{x}}', 7],
  ])('%s', (_, text, selection, want, caret) => {
    expect(insertAtSelection(text, selection, '{{x}}')).toEqual({ text: want, caret });
  });
});

describe('letter list', () => {
  const dokument = (id: number, more: Partial<Dokument>): Dokument => ({
    id,
    patientId: 1,
    patientName: 'Anna Berg',
    empfaenger: null,
    betreff: 'Brief',
    inhalt: null,
    datum: '2024-01-01',
    status: 'entwurf',
    ...more,
  });
  const list = [
    dokument(1, { datum: '2024-01-05', betreff: 'Befundbericht' }),
    dokument(2, { datum: '2024-03-01', status: 'fertig', empfaenger: 'DKV Gutachter' }),
    dokument(3, { datum: '2023-12-24', patientName: 'Jörg Lind', status: 'fertig' }),
  ];
  it.each<[string, 'alle' | 'entwurf' | 'fertig', string, number[]]>([
    ['all, newest first', 'alle', '', [2, 1, 3]],
    ['by status', 'fertig', '', [2, 3]],
    ['one character does not search', 'alle', 'j', [2, 1, 3]],
    ['subject, any case', 'alle', 'BEFUND', [1]],
    ['patient name', 'alle', 'jörg', [3]],
    ['recipient, with the status filter', 'fertig', 'gutach', [2]],
    ['nothing found', 'entwurf', 'gutach', []],
  ])('%s', (_, filter, search, ids) => {
    expect(filterDokumente(list, filter, search).map((d) => d.id)).toEqual(ids);
  });
});
