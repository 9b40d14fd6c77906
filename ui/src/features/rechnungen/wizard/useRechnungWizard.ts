import { useEffect, useMemo, useState } from 'react';
import { useLocation } from 'react-router';

import type { Id } from '../../../api/types';
import { todayIso } from '../../../lib/format';
import type { PositionRow } from '../pricing';
import { useCreateDraft } from './useCreateDraft';
import { useWizardLists } from './useWizardLists';
import { useWizardSteps } from './useWizardSteps';
import { readWizardAddress, rowEdit, type RowEdit } from './wizardAddress';

export type RechnungWizard = ReturnType<typeof useRechnungWizard>;

/** The new-invoice wizard: its choices, the lists they draw on, the step and how to move between steps. */
export function useRechnungWizard() {
  const location = useLocation();
  const fromAddress = useMemo(() => readWizardAddress(new URLSearchParams(location.search)), [location.search]);
  // Patient, sessions and the changes to their positions are the wizard's own state, mirrored
  // into the address; the step is the address's, so that Back returns to the previous one.
  const [patientId, setPatientId] = useState<Id | null>(fromAddress.patientId);
  const [selected, setSelected] = useState<ReadonlySet<Id>>(() => new Set(fromAddress.sitzungIds));
  const [edits, setEdits] = useState<Record<Id, RowEdit>>(() => fromAddress.edits ?? {});
  const { create, saving } = useCreateDraft();
  const lists = useWizardLists(patientId, selected, edits);
  const { patient, selection, sessionsReady, ready } = lists;
  const step = ready ? Math.min(fromAddress.step, lists.reachable) : fromAddress.step;
  // A draft is dated today: the day it is issued on replaces that date.
  const finish = () => {
    if (patient) void create(patient.id, todayIso(), lists.positions);
  };
  const { goTo, back } = useWizardSteps({ step, ready, saving, patient, patientId, selection, selected, edits });

  // Sessions named in the address that are no longer open for billing are dropped.
  useEffect(() => {
    if (sessionsReady && !saving && selection.length !== selected.size) setSelected(new Set(selection.map((s) => s.id)));
  }, [sessionsReady, saving, selection, selected]);

  const choosePatient = (id: Id) => {
    if (id === patientId) return;
    setPatientId(id);
    setSelected(new Set());
    setEdits({});
  };
  const changeSelection = (next: ReadonlySet<Id>) => setSelected(next);
  /** The positions as edited: what differs from their priced values is kept per session. */
  const setRows = (rows: PositionRow[]) => {
    const next: Record<Id, RowEdit> = {};
    for (const row of rows) {
      const priced = lists.priced.find((p) => p.sitzungId === row.sitzungId);
      const edit = priced && rowEdit(row, priced);
      if (edit) next[row.sitzungId] = edit;
    }
    setEdits(next);
  };
  return {
    ...lists,
    patientId,
    selected,
    step,
    saving,
    setRows,
    finish,
    goTo,
    back,
    choosePatient,
    changeSelection,
  };
}
