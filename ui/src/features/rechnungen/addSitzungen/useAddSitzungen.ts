import { useEffect, useState } from 'react';

import { useSingleFlight } from '../../../api/oneAtATime';
import { useCreateRechnungsPosition } from '../../../api/mutations';
import { useGoaTarife, useUnbilledSitzungen } from '../../../api/queries';
import type { Id } from '../../../api/types';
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

/**
 * The sessions not yet on the draft, the ones chosen and their rows, priced afresh each
 * time the second step shows; adding saves the rows one by one.
 */
export function useAddSitzungen({ rechnungId, patientId, faktor, vorhandeneSitzungIds, onClose }: AddSitzungenProps) {
  const sitzungen = useUnbilledSitzungen(patientId);
  const tarife = useGoaTarife();
  const create = useCreateRechnungsPosition();
  const [step, setStep] = useState(0);
  const [selected, setSelected] = useState<ReadonlySet<Id>>(new Set());
  const [rows, setRows] = useState<PositionRow[]>([]);
  const [saving, setSaving] = useState(false);
  const available = sitzungen.data.filter((s) => !vorhandeneSitzungIds.includes(s.id));
  const selectionKey = available
    .filter((s) => selected.has(s.id))
    .map((s) => s.id)
    .join(',');

  useEffect(() => {
    if (step !== 1) return;
    setRows(available.filter((s) => selected.has(s.id)).map((s) => priceSitzung(s, tarife.data, faktor)));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [step, selectionKey, tarife.data, faktor]);

  const close = () => {
    setStep(0);
    setSelected(new Set());
    setRows([]);
    onClose();
  };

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
  return { sitzungen, available, step, setStep, selected, setSelected, rows, setRows, saving, close, addFlight, lacking };
}
