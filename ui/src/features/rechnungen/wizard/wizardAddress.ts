// The wizard's place lives in the page address, so that a reload, Back or a lock
// finds it again: the step (a history entry each), the patient, the chosen
// sessions and what was changed in their positions (never in browser storage).
import type { Id } from '../../../api/types';
import type { PositionRow } from '../pricing';

export const WIZARD_STEPS = 4;

export interface WizardAddress {
  /** 0 patient, 1 sessions, 2 positions, 3 draft. */
  step: number;
  patientId: Id | null;
  sitzungIds: Id[];
  /** Per session, the position's fields changed from its priced values. */
  edits?: Record<Id, RowEdit>;
}

export type RowEdit = Partial<Pick<PositionRow, 'einzelbetrag' | 'steigerungsfaktor' | 'begruendungId' | 'begruendungText'>>;

// One parameter per changed field and session: "faktor.12=2.5".
const EDIT_PARAMS = [
  ['faktor', 'steigerungsfaktor'],
  ['einzelbetrag', 'einzelbetrag'],
  ['begruendung', 'begruendungId'],
  ['begruendungstext', 'begruendungText'],
] as const;

function readEdits(params: URLSearchParams, sitzungIds: Id[]): Record<Id, RowEdit> {
  const edits: Record<Id, RowEdit> = {};
  for (const sitzungId of sitzungIds) {
    const edit: RowEdit = {};
    for (const [name, field] of EDIT_PARAMS) {
      const text = params.get(`${name}.${sitzungId}`);
      if (text === null) continue;
      if (field === 'begruendungText') edit.begruendungText = text;
      else if (field === 'begruendungId') {
        const reason = id(text);
        if (reason !== null) edit.begruendungId = reason;
      } else {
        const n = Number(text);
        if (text.trim() !== '' && Number.isFinite(n) && n >= 0) edit[field] = n;
      }
    }
    if (Object.keys(edit).length > 0) edits[sitzungId] = edit;
  }
  return edits;
}

/** The fields of `row` that differ from `priced`, the same row as priced afresh. */
export function rowEdit(row: PositionRow, priced: PositionRow): RowEdit | undefined {
  const edit: RowEdit = {};
  for (const [, field] of EDIT_PARAMS)
    if (row[field] !== priced[field] && row[field] !== undefined) Object.assign(edit, { [field]: row[field] });
  return Object.keys(edit).length > 0 ? edit : undefined;
}

const id = (text: string | null): Id | null => {
  const n = Number(text);
  return text !== null && Number.isInteger(n) && n > 0 ? n : null;
};

export function readWizardAddress(params: URLSearchParams): WizardAddress {
  const step = Number(params.get('schritt'));
  const ids = (params.get('sitzungen') ?? '').split(',').map(id);
  const sitzungIds = [...new Set(ids.filter((s): s is Id => s !== null))];
  return {
    step: Number.isInteger(step) && step >= 1 && step <= WIZARD_STEPS ? step - 1 : 0,
    patientId: id(params.get('patientId')),
    sitzungIds,
    edits: readEdits(params, sitzungIds),
  };
}

/** The search part for `address`; the first step and empty members are left out. */
export function wizardSearch(address: WizardAddress): string {
  const params = new URLSearchParams();
  if (address.patientId !== null) params.set('patientId', String(address.patientId));
  if (address.patientId !== null && address.sitzungIds.length > 0) params.set('sitzungen', address.sitzungIds.join(','));
  if (address.step > 0) params.set('schritt', String(address.step + 1));
  if (address.patientId !== null)
    for (const sitzungId of address.sitzungIds) {
      const edit = address.edits?.[sitzungId];
      // A factor that could not be read stays in its field, not in the address.
      for (const [name, field] of EDIT_PARAMS)
        if (edit?.[field] !== undefined && !Number.isNaN(edit[field])) params.set(`${name}.${sitzungId}`, String(edit[field]));
    }
  const text = params.toString();
  return text ? `?${text.replace(/%2C/g, ',')}` : '';
}
