import { useEffect, useMemo, useRef, useState } from 'react';

import { useSingleFlight } from '../../../api/oneAtATime';
import { useCreateRechnungsPosition } from '../../../api/mutations';
import { useGoaTarife, useUnbilledSitzungen } from '../../../api/queries';
import type { Id } from '../../../api/types';
import { closeAsking } from '../../../components/askDiscard';
import { useKeptState } from '../../../lib/form';
import { notifyFailure, notifySuccess } from '../../../lib/notify';
import { positionRecord } from '../PositionRowsTable';
import { priceSitzung, rowLacks, type PositionRow } from '../pricing';

export interface AddSitzungenProps {
  rechnungId: Id;
  patientId: Id;
  faktor: number;
  vorhandeneSitzungIds: readonly Id[];
  onClose: () => void;
}

export type AddSitzungen = ReturnType<typeof useAddSitzungen>;

/** The keys the dialog's state is kept under at a lock; its close asks while the rows hold typed input. */
export const addSitzungenKey = (rechnungId: Id) => `sitzungen-hinzu:${rechnungId}`;

/**
 * The sessions not yet on the draft, the ones chosen and their rows, priced afresh each
 * time the second step shows; adding saves the rows one by one. A lock keeps the step, the
 * choice and the rows as typed; dismissing it with typed factors or reasons asks first.
 */
export function useAddSitzungen({ rechnungId, patientId, faktor, vorhandeneSitzungIds, onClose }: AddSitzungenProps) {
  const sitzungen = useUnbilledSitzungen(patientId);
  const tarife = useGoaTarife();
  const create = useCreateRechnungsPosition();
  const key = addSitzungenKey(rechnungId);
  const [step, setStep, { reset: resetStep }] = useKeptState({ key: `${key}:schritt` }, 0);
  const [chosen, setChosen, { reset: resetChosen }] = useKeptState<Id[]>({ key: `${key}:auswahl` }, []);
  const selected = useMemo<ReadonlySet<Id>>(() => new Set(chosen), [chosen]);
  const setSelected = (s: ReadonlySet<Id>) => setChosen([...s]);
  const [rows, setRows, { reset: resetRows }] = useKeptState<PositionRow[]>(
    { key: `${key}:zeilen`, label: 'Sitzungen zur Rechnung hinzufügen' },
    [],
  );
  const rowsNow = useRef(rows);
  rowsNow.current = rows;
  // Each session's row as last priced, to tell a row typed in from one priced.
  const priced = useRef(new Map<Id, PositionRow>());
  const [saving, setSaving] = useState(false);
  const available = sitzungen.data.filter((s) => !vorhandeneSitzungIds.includes(s.id));
  const selectionKey = available
    .filter((s) => selected.has(s.id))
    .map((s) => s.id)
    .join(',');

  useEffect(() => {
    // Rows brought back from a lock wait for the sessions they belong to.
    if (step !== 1 || !sitzungen.isSuccess) return;
    // A row typed in (or brought back from a lock) stays while its session stays chosen; the
    // others are priced afresh.
    let typed = false;
    const next = available
      .filter((s) => selected.has(s.id))
      .map((s) => {
        const fresh = priceSitzung(s, tarife.data, faktor);
        const shown = rowsNow.current.find((r) => r.sitzungId === s.id);
        const before = priced.current.get(s.id);
        priced.current.set(s.id, fresh);
        if (!shown || JSON.stringify(shown) === JSON.stringify(before ?? fresh)) return fresh;
        typed = true;
        return shown;
      });
    if (typed) setRows(next);
    else resetRows(next);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [step, selectionKey, tarife.data, faktor, sitzungen.isSuccess]);

  // "Abbrechen" is a deliberate cancel; Escape, a click beside and the ✕ ask first.
  const close = () => {
    resetStep(0);
    resetChosen([]);
    resetRows([]);
    priced.current.clear();
    onClose();
  };
  const dismiss = closeAsking([key], close);

  const add = async () => {
    setSaving(true);
    let added = 0;
    try {
      for (const row of rows) {
        await create.mutateAsync(positionRecord(rechnungId, row));
        added += 1;
      }
      notifySuccess('Positionen hinzugefügt', `${added} Position(en) zur Rechnung hinzugefügt.`);
      close();
    } catch {
      // What was added stays; the rows saved leave the selection.
      setRows((r) => r.slice(added));
      notifyFailure('Fehler', 'Positionen konnten nicht hinzugefügt werden.');
    } finally {
      setSaving(false);
    }
  };

  const addFlight = useSingleFlight(add);
  const lacking = rows.some(rowLacks);
  return { sitzungen, available, step, setStep, selected, setSelected, rows, setRows, saving, close, dismiss, addFlight, lacking };
}
