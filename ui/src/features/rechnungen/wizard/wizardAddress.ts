// The wizard's place lives in the page address, so that a reload or Back finds
// it again: the step (a history entry each), the patient and the chosen sessions.
import type { Id } from '../../../api/types';

export const WIZARD_STEPS = 4;

export interface WizardAddress {
  /** 0 patient, 1 sessions, 2 positions, 3 draft. */
  step: number;
  patientId: Id | null;
  sitzungIds: Id[];
}

const id = (text: string | null): Id | null => {
  const n = Number(text);
  return text !== null && Number.isInteger(n) && n > 0 ? n : null;
};

export function readWizardAddress(params: URLSearchParams): WizardAddress {
  const step = Number(params.get('schritt'));
  const ids = (params.get('sitzungen') ?? '').split(',').map(id);
  return {
    step: Number.isInteger(step) && step >= 1 && step <= WIZARD_STEPS ? step - 1 : 0,
    patientId: id(params.get('patientId')),
    sitzungIds: [...new Set(ids.filter((s): s is Id => s !== null))],
  };
}

/** The search part for `address`; the first step and empty members are left out. */
export function wizardSearch(address: WizardAddress): string {
  const params = new URLSearchParams();
  if (address.patientId !== null) params.set('patientId', String(address.patientId));
  if (address.patientId !== null && address.sitzungIds.length > 0) params.set('sitzungen', address.sitzungIds.join(','));
  if (address.step > 0) params.set('schritt', String(address.step + 1));
  const text = params.toString();
  return text ? `?${text.replace(/%2C/g, ',')}` : '';
}
