// Deleting and exporting a letter, shared by the list and the letter page.
import { useState } from 'react';

import { useDeleteDokument, useExportDokumentPdf } from '../../api/mutations';
import type { Dokument } from '../../api/types';
import { ConfirmDeleteDialog } from '../../components/ConfirmDeleteDialog';
import { notifyExported, notifyFailure, notifySuccess } from '../../lib/notify';

export function useDokumentActions(afterDelete?: () => void) {
  const [toDelete, setToDelete] = useState<Dokument | null>(null);
  const remove = useDeleteDokument();
  const exportPdf = useExportDokumentPdf();

  const confirmDelete = () => {
    if (!toDelete) return;
    remove.mutate(toDelete.id, {
      onSuccess: () => {
        notifySuccess('Dokument gelöscht', 'Das Dokument wurde erfolgreich gelöscht.');
        setToDelete(null);
        afterDelete?.();
      },
      onError: () => notifyFailure('Fehler', 'Dokument konnte nicht gelöscht werden.'),
    });
  };

  const exportDokument = (d: Dokument) =>
    exportPdf.mutate(d.id, {
      onSuccess: (path) => notifyExported('PDF exportiert', `Dokument wurde als PDF gespeichert: ${path}`),
      onError: () => notifyFailure('Fehler', 'PDF konnte nicht exportiert werden.'),
    });

  const dialog = (
    <ConfirmDeleteDialog
      opened={toDelete !== null}
      onClose={() => setToDelete(null)}
      onConfirm={confirmDelete}
      title="Dokument löschen"
      message="Möchten Sie dieses Dokument wirklich löschen?"
      itemName={toDelete?.betreff}
      busy={remove.isPending}
    />
  );
  return { askDelete: setToDelete, exportDokument, dialog };
}
