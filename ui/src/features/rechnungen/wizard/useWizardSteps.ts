import { useEffect } from 'react';
import { useLocation, useNavigate } from 'react-router';

import type { Id, Patient, Sitzung } from '../../../api/types';
import { wizardSearch, type RowEdit, type WizardAddress } from './wizardAddress';

// History entries of the wizard's own steps carry this mark, so that its "Zurück" can go back through them.
const STEP_ENTRY = { wizardStep: true };

interface StepsState {
  step: number;
  ready: boolean;
  saving: boolean;
  patient: Patient | undefined;
  patientId: Id | null;
  selection: readonly Sitzung[];
  selected: ReadonlySet<Id>;
  edits: Readonly<Record<Id, RowEdit>>;
}

/** The wizard's state mirrored into the address: one history entry per step, changes within a step replace it. */
export function useWizardSteps({ step, ready, saving, patient, patientId, selection, selected, edits }: StepsState) {
  const navigate = useNavigate();
  const location = useLocation();
  const place = (to: WizardAddress) => ({ pathname: location.pathname, search: wizardSearch(to) });
  const current = (s: number): WizardAddress => ({
    step: s,
    patientId: patient ? patient.id : patientId,
    sitzungIds: ready && patient ? selection.map((x) => x.id) : [...selected],
    edits,
  });

  const wantedSearch = wizardSearch(current(step));
  // While the draft is created its sessions leave the open list; the wizard is being left then, not corrected.
  useEffect(() => {
    if (ready && !saving && wantedSearch !== location.search) navigate(place(current(step)), { replace: true, state: location.state });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ready, saving, wantedSearch, location.search]);

  const goTo = (s: number) => navigate(place(current(s)), { state: STEP_ENTRY });
  const back = () => {
    if ((location.state as typeof STEP_ENTRY | null)?.wizardStep) navigate(-1);
    else navigate(place(current(step - 1)), { replace: true });
  };
  return { goTo, back };
}
