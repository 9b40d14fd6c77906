import type React from 'react';
import { useState } from 'react';

import { useUpdateRechnung } from '../../../api/mutations';
import type { Rechnung } from '../../../api/types';
import { refusalOr } from '../../../lib/errors';
import { notifyFailure, notifySuccess } from '../../../lib/notify';
import { overlongText } from '../../../lib/textLimits';
import { useKept, useUnsavedWork } from '../../../state/unsavedWork';

type Edit = { field: 'notizen'; value: string } | null;

export type RechnungEdit = ReturnType<typeof useRechnungEdit>;

/** The invoice's notes edited in place. An edit open at a lock is kept for the way back, unsaved. */
export function useRechnungEdit(r: Rechnung) {
  const update = useUpdateRechnung();
  const draft = r.status === 'entwurf';
  const unsavedKey = `rechnung:${r.id}`;
  const keptEdit = useKept<Edit>(unsavedKey);
  const [edit, setEdit] = useState<Edit>(() => keptEdit ?? null);
  useUnsavedWork(unsavedKey, 'Rechnung bearbeiten: Notizen', () =>
    edit ? { keep: () => edit, changed: edit.value !== (r.notizen ?? '') } : null,
  );

  const editRecord = (e: NonNullable<Edit>) => ({
    ...(e.value ? { notizen: e.value } : {}),
    ...(draft ? { diagnoseText: r.diagnoseText } : {}),
  });

  // Notes beyond their limit are named under the field and not sent.
  const tooLong = edit ? overlongText('UpdateRechnung', 'notizen', edit.value) : undefined;
  const saveEdit = () => {
    if (!edit || tooLong) return;
    const sent = edit;
    update.mutate(
      { id: r.id, rechnung: editRecord(edit) },
      {
        onSuccess: () => {
          notifySuccess('Gespeichert', 'Notizen aktualisiert.');
          // The answer comes after the re-read: an edit opened or typed on meanwhile stays open.
          setEdit((e) => (e === sent ? null : e));
        },
        onError: (error) => notifyFailure('Fehler', refusalOr(error, 'Konnte nicht speichern.')),
      },
    );
  };
  const editProps = (field: 'notizen', value: string, label: string) => ({
    editing: edit?.field === field,
    saving: update.isPending,
    onEdit: () => setEdit({ field, value }),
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
  return { edit, setEdit, editProps, enterSaves, tooLong };
}
