import { useMemo } from 'react';

import { useGoaTarife, usePatienten, useUnbilledSitzungen } from '../../../api/queries';
import type { Id } from '../../../api/types';
import { patientFaktor, priceSitzung, repriced, rowLacks } from '../pricing';
import type { RowEdit } from './wizardAddress';

/**
 * The lists the wizard reads and what follows from them: the chosen patient, the sessions
 * chosen of those still open, their positions and the furthest step the state allows.
 */
export function useWizardLists(patientId: Id | null, selected: ReadonlySet<Id>, edits: Readonly<Record<Id, RowEdit>>) {
  const patients = usePatienten();
  const tarife = useGoaTarife();
  const patient = patients.data.find((p) => p.id === patientId);
  const sitzungen = useUnbilledSitzungen(patient?.id);
  const faktor = patientFaktor(patient);
  const sitzungList = useMemo(() => (patient ? sitzungen.data : []), [patient, sitzungen.data]);
  const selection = useMemo(() => sitzungList.filter((s) => selected.has(s.id)), [sitzungList, selected]);

  // Rows are priced from the tariffs; what was changed in a row stays over it while its session is chosen.
  const priced = useMemo(() => selection.map((s) => priceSitzung(s, tarife.data, faktor)), [selection, tarife.data, faktor]);
  const positions = useMemo(
    () => priced.map((row) => (edits[row.sitzungId] ? repriced({ ...row, ...edits[row.sitzungId] }) : row)),
    [priced, edits],
  );

  // An address further on than `reachable` (a reload after the sessions were billed,
  // say) is brought back to it once the lists are there.
  const sessionsReady = patient !== undefined && !sitzungen.isPending && !tarife.isPending;
  const ready = !patients.isPending && (!patient || sessionsReady);
  const reachable = !patient
    ? 0
    : !sessionsReady || selection.length === 0
      ? 1
      : positions.length === 0 || positions.some(rowLacks)
        ? 2
        : 3;
  return { patients, patient, sitzungen, faktor, selection, priced, positions, sessionsReady, ready, reachable };
}
