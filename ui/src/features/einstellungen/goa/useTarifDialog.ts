import { useState, type FormEvent } from 'react';

import { useCreateGoaTarif, useDeleteGoaTarif, useUpdateGoaTarif } from '../../../api/mutations';
import type { GoaTarif } from '../../../api/types';
import { hasErrors, useKeptState, type FieldErrors } from '../../../lib/form';
import { notifyError, notifySuccess } from '../../../lib/notify';
import { tarifProblems, tarifValues, toNewTarif, type TarifValues } from './goaForm';

export type TarifDialog = ReturnType<typeof useTarifDialog>;

/** The dialog that creates a tariff or edits one (`tarif` null: a new one), with its values and messages. */
export function useTarifDialog() {
  const [opened] = useState(() => new Date());
  const [dialog, setDialog] = useKeptState<{ tarif: GoaTarif | null } | null>({ key: 'goa-tarif-offen' }, null);
  const [values, setValues, kept] = useKeptState<TarifValues>(
    { key: 'goa-tarif', label: dialog?.tarif ? 'GOÄ-Tarif bearbeiten' : 'Neuer GOÄ-Tarif' },
    () => tarifValues(null, opened),
  );
  const [errors, setErrors] = useState<FieldErrors<TarifValues>>({});
  const create = useCreateGoaTarif();
  const update = useUpdateGoaTarif();

  const open = (tarif: GoaTarif | null) => {
    kept.reset(tarifValues(tarif, opened));
    setDialog({ tarif });
  };
  const close = () => {
    setDialog(null);
    setErrors({});
    kept.reset(tarifValues(null, opened));
  };
  const set = <K extends keyof TarifValues>(key: K, value: TarifValues[K]) => {
    setValues((v) => ({ ...v, [key]: value }));
    setErrors((e) => ({ ...e, [key]: undefined }));
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const problems = tarifProblems(values);
    setErrors(problems);
    if (hasErrors(problems)) return;
    const tarif = toNewTarif(values);
    const editing = dialog?.tarif;
    if (editing)
      update.mutate(
        { id: editing.id, tarif },
        {
          onSuccess: () => {
            notifySuccess('Tarif aktualisiert', 'Der GOÄ-Tarif wurde gespeichert.');
            close();
          },
          onError: notifyError,
        },
      );
    else
      create.mutate(tarif, {
        onSuccess: () => {
          notifySuccess('Tarif erstellt', 'Der GOÄ-Tarif wurde angelegt.');
          close();
        },
        onError: notifyError,
      });
  };

  return { dialog, values, errors, open, close, set, submit, saving: create.isPending || update.isPending };
}

/** The tariff whose deletion is being confirmed, and the deletion. */
export function useTarifDelete() {
  const [toDelete, setToDelete] = useState<GoaTarif | null>(null);
  const remove = useDeleteGoaTarif();
  const confirmDelete = () => {
    if (!toDelete) return;
    remove.mutate(toDelete.id, {
      onSuccess: () => {
        notifySuccess('Tarif gelöscht', 'Der GOÄ-Tarif wurde gelöscht.');
        setToDelete(null);
      },
      onError: notifyError,
    });
  };
  return { toDelete, setToDelete, confirmDelete, deleting: remove.isPending };
}
