import { useUpdatePatient } from '../../api/mutations';
import type { NewPatient, Patient } from '../../api/types';
import { useInPlaceEdit } from '../../components/EditableField';
import { openPatientEdit, patientEditRecord, type PatientEdit } from './patientenRules';

/** The in-place editing of one patient, shared by the header and the overview tab. */
export function usePatientEdit(p: Patient) {
  const update = useUpdatePatient();
  return useInPlaceEdit<PatientEdit, { patient: NewPatient }>(
    'Patient bearbeiten',
    (name) => openPatientEdit(p, name),
    (e) => patientEditRecord(p, e),
    (record, handlers) => update.mutate({ id: p.id, patient: record.patient }, handlers),
    update.isPending,
  );
}

export type PatientEditState = ReturnType<typeof usePatientEdit>;
