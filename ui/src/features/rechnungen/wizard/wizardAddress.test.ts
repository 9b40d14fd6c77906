import { describe, expect, it } from 'vitest';

import { readWizardAddress, wizardSearch } from './wizardAddress';

describe('the wizard address', () => {
  it.each([
    ['', { step: 0, patientId: null, sitzungIds: [] }],
    ['?patientId=7', { step: 0, patientId: 7, sitzungIds: [] }],
    ['?patientId=7&sitzungen=3,12&schritt=3', { step: 2, patientId: 7, sitzungIds: [3, 12] }],
    // Whatever cannot be meant is dropped, never guessed.
    ['?patientId=abc&sitzungen=3,,x,-4,3,2.5&schritt=9', { step: 0, patientId: null, sitzungIds: [3] }],
    ['?patientId=0&schritt=0', { step: 0, patientId: null, sitzungIds: [] }],
    ['?schritt=4', { step: 3, patientId: null, sitzungIds: [] }],
    // Changed positions, only of chosen sessions and only values that can be meant.
    [
      '?patientId=7&sitzungen=3,12&faktor.3=3.5&begruendung.3=2&begruendungstext.3=Schwierige%20Lage%3B%20lang&faktor.12=abc&faktor.99=2&einzelbetrag.12=10.5',
      {
        step: 0,
        patientId: 7,
        sitzungIds: [3, 12],
        edits: { 3: { steigerungsfaktor: 3.5, begruendungId: 2, begruendungText: 'Schwierige Lage; lang' }, 12: { einzelbetrag: 10.5 } },
      },
    ],
  ])('reads %j', (search, address) => {
    expect(readWizardAddress(new URLSearchParams(search))).toEqual({ edits: {}, ...address });
  });

  it.each([
    [{ step: 0, patientId: null, sitzungIds: [] }, ''],
    [{ step: 1, patientId: 7, sitzungIds: [] }, '?patientId=7&schritt=2'],
    [{ step: 3, patientId: 7, sitzungIds: [3, 12] }, '?patientId=7&sitzungen=3,12&schritt=4'],
    // Sessions belong to a patient.
    [{ step: 1, patientId: null, sitzungIds: [3] }, '?schritt=2'],
    [
      { step: 2, patientId: 7, sitzungIds: [3], edits: { 3: { steigerungsfaktor: 2.8, begruendungText: 'Ängste & Co.' } } },
      '?patientId=7&sitzungen=3&schritt=3&faktor.3=2.8&begruendungstext.3=%C3%84ngste+%26+Co.',
    ],
  ])('writes %j', (address, search) => {
    expect(wizardSearch(address)).toBe(search);
    const back = { edits: {}, ...address };
    expect(readWizardAddress(new URLSearchParams(search))).toEqual(address.patientId === null ? { ...back, sitzungIds: [] } : back);
  });
});
