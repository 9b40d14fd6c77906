// Issuing, status changes and deletion of invoices with their notifications,
// the same on the invoice list, the patient's invoices and the invoice page.
import { notifications } from '@mantine/notifications';
import { useState } from 'react';

import { useChangeRechnungStatus, useDeleteRechnung, useSendRechnung } from '../api/mutations';
import type { Id, Rechnung, RechnungStatus } from '../api/types';
import { ConfirmDeleteDialog } from './ConfirmDeleteDialog';
import { notifyFailure, notifySuccess } from '../lib/notify';

export interface StatusOutcome {
  /** The cancellation invoice created by cancelling. */
  onCancelled?: (stornoId: Id) => void;
}

export function useRechnungStatus({ onCancelled }: StatusOutcome = {}) {
  const send = useSendRechnung();
  const changeStatus = useChangeRechnungStatus();
  const failed = () => notifyFailure('Fehler', 'Status konnte nicht aktualisiert werden.');
  const setStatus = (r: Rechnung, newStatus: RechnungStatus) => {
    if (r.status === 'entwurf' && newStatus === 'versendet') {
      send.mutate(r.id, {
        onSuccess: (nummer) => notifySuccess('Rechnung ausgestellt', `Rechnungsnummer: ${nummer}`),
        onError: failed,
      });
      return;
    }
    changeStatus.mutate(
      { id: r.id, newStatus },
      {
        onSuccess: (stornoId) => {
          if (typeof stornoId === 'number') {
            notifications.show({
              title: 'Rechnung storniert',
              message: 'Eine Stornorechnung wurde automatisch erstellt.',
              color: 'blue',
              autoClose: 5000,
            });
            onCancelled?.(stornoId);
          } else notifySuccess('Status aktualisiert', `Rechnung als "${newStatus}" markiert.`);
        },
        onError: failed,
      },
    );
  };
  return { setStatus, busy: send.isPending || changeStatus.isPending };
}

/** Deleting an invoice after the confirmation: `ask` opens the dialog, `dialog` is its element. */
export function useRechnungDelete({ message, onDeleted }: { message: string; onDeleted?: () => void }) {
  const remove = useDeleteRechnung();
  const [toDelete, setToDelete] = useState<Rechnung | null>(null);
  const confirm = () => {
    if (!toDelete) return;
    remove.mutate(toDelete.id, {
      onSuccess: () => {
        notifySuccess('Rechnung gelöscht', 'Die Rechnung wurde erfolgreich gelöscht.');
        setToDelete(null);
        onDeleted?.();
      },
      onError: () => notifyFailure('Fehler', 'Rechnung konnte nicht gelöscht werden.'),
    });
  };
  const dialog = (
    <ConfirmDeleteDialog
      opened={toDelete !== null}
      onClose={() => setToDelete(null)}
      onConfirm={confirm}
      title="Rechnung löschen"
      message={message}
      itemName={toDelete ? `Rechnung ${toDelete.rechnungsnummer}` : undefined}
      busy={remove.isPending}
    />
  );
  return { ask: setToDelete, dialog };
}
