import type React from 'react';
import { useState } from 'react';

import { useUpdateRechnung } from '../../../api/mutations';
import { useSitzungen } from '../../../api/queries';
import type { Rechnung, RechnungsPosition } from '../../../api/types';
import { refusalOr } from '../../../lib/errors';
import { isIsoDate, typedDateError } from '../../../lib/fieldRules';
import { notifyFailure, notifySuccess } from '../../../lib/notify';
import { rechnungsdatumError } from '../../../lib/rechnungenRules';
import { useKept, useUnsavedWork } from '../../../state/unsavedWork';

type Edit = { field: 'datum'; value: string } | { field: 'notizen'; value: string } | null;

export type RechnungEdit = ReturnType<typeof useRechnungEdit>;

/**
 * The invoice date or notes edited in place. An edit open at a lock is kept for the way back, unsaved.
 */
export function useRechnungEdit(r: Rechnung, positionen: readonly RechnungsPosition[]) {
  const update = useUpdateRechnung();
  const draft = r.status === 'entwurf';
  const unsavedKey = `rechnung:${r.id}`;
  const keptEdit = useKept<Edit>(unsavedKey);
  const [edit, setEdit] = useState<Edit>(() => keptEdit ?? null);
  useUnsavedWork(unsavedKey, edit?.field === 'datum' ? 'Rechnung bearbeiten: Rechnungsdatum' : 'Rechnung bearbeiten: Notizen', () =>
    edit ? { keep: () => edit, changed: edit.value !== (edit.field === 'datum' ? r.rechnungsdatum : (r.notizen ?? '')) } : null,
  );
  const { dateError, setDateTried } = useDateError(edit, positionen);
  const dateInvalid = edit?.field === 'datum' && (!isIsoDate(edit.value) || !!dateError);

  const editRecord = (e: NonNullable<Edit>) =>
    e.field === 'datum'
      ? { rechnungsdatum: e.value, notizen: r.notizen, diagnoseText: r.diagnoseText }
      : { ...(e.value ? { notizen: e.value } : {}), ...(draft ? { diagnoseText: r.diagnoseText } : {}) };

  const saveEdit = () => {
    if (!edit) return;
    if (dateInvalid) {
      setDateTried(true);
      return;
    }
    const sent = edit;
    update.mutate(
      { id: r.id, rechnung: editRecord(edit) },
      {
        onSuccess: () => {
          notifySuccess('Gespeichert', sent.field === 'datum' ? 'Rechnungsdatum aktualisiert.' : 'Notizen aktualisiert.');
          // The answer comes after the re-read: an edit opened or typed on meanwhile stays open.
          setEdit((e) => (e === sent ? null : e));
        },
        onError: (error) => notifyFailure('Fehler', refusalOr(error, 'Konnte nicht speichern.')),
      },
    );
  };
  const editProps = (field: 'datum' | 'notizen', value: string, label: string) => ({
    editing: edit?.field === field,
    saving: update.isPending,
    onEdit: () => {
      setDateTried(false);
      setEdit({ field, value });
    },
    onSave: saveEdit,
    onCancel: () => setEdit(null),
    label,
  });
  const enterSaves = (e: React.KeyboardEvent) => {
    if (e.key === 'Enter' && !e.shiftKey) {
      e.preventDefault();
      saveEdit();
    }
  };
  return { edit, setEdit, dateError, editProps, enterSaves };
}

/**
 * The message under the date being edited. An invoice is not dated before the sessions it
 * bills; typed text that is no date stays in the field and is named once saving is tried.
 */
function useDateError(edit: Edit, positionen: readonly RechnungsPosition[]) {
  const sitzungen = useSitzungen();
  const billed = new Set(positionen.map((p) => p.sitzungId));
  const sessionDates = sitzungen.data.filter((s) => billed.has(s.id)).map((s) => s.datum);
  const [dateTried, setDateTried] = useState(false);
  const dateError =
    edit?.field !== 'datum'
      ? undefined
      : isIsoDate(edit.value)
        ? rechnungsdatumError(edit.value, sessionDates)
        : typedDateError(edit.value, dateTried);
  return { dateError, setDateTried };
}
