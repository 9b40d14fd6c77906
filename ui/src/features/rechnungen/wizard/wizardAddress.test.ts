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
  ])('reads %j', (search, address) => {
    expect(readWizardAddress(new URLSearchParams(search))).toEqual(address);
  });

  it.each([
    [{ step: 0, patientId: null, sitzungIds: [] }, ''],
    [{ step: 1, patientId: 7, sitzungIds: [] }, '?patientId=7&schritt=2'],
    [{ step: 3, patientId: 7, sitzungIds: [3, 12] }, '?patientId=7&sitzungen=3,12&schritt=4'],
    // Sessions belong to a patient.
    [{ step: 1, patientId: null, sitzungIds: [3] }, '?schritt=2'],
  ])('writes %j', (address, search) => {
    expect(wizardSearch(address)).toBe(search);
    expect(readWizardAddress(new URLSearchParams(search))).toEqual(address.patientId === null ? { ...address, sitzungIds: [] } : address);
  });
});
