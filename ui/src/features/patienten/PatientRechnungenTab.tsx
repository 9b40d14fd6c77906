import { notifications } from '@mantine/notifications';
import { useState } from 'react';
import { useNavigate } from 'react-router';

import { useChangeRechnungStatus, useDeleteRechnung, useSendRechnung } from '../../api/mutations';
import { useRechnungenByPatient } from '../../api/queries';
import type { Rechnung, RechnungStatus } from '../../api/types';
import { ConfirmDeleteDialog } from '../../components/ConfirmDeleteDialog';
import { ListCard } from '../../components/ListCard';
import { notifyFailure, notifySuccess } from '../../lib/notify';
import { routeTo } from '../../routes';
import { CancellationPairCard } from '../rechnungen/CancellationPairCard';
import { mergedInvoiceEntries } from '../rechnungen/cancellationPairs';
import { InvoiceCard } from '../rechnungen/InvoiceCard';

export function PatientRechnungenTab({ patientId }: { patientId: number }) {
  const navigate = useNavigate();
  const rechnungen = useRechnungenByPatient(patientId);
  const send = useSendRechnung();
  const changeStatus = useChangeRechnungStatus();
  const remove = useDeleteRechnung();
  const [toDelete, setToDelete] = useState<Rechnung | null>(null);
  const neu = () => navigate(`${routeTo('RECHNUNG_NEU')}?patientId=${patientId}`);

  const failed = (error: unknown) =>
    notifyFailure('Fehler', error instanceof Error ? error.message : 'Status konnte nicht aktualisiert werden.');
  const setStatus = (r: Rechnung, newStatus: RechnungStatus) => {
    if (r.status === 'entwurf' && newStatus === 'versendet')
      send.mutate(r.id, {
        onSuccess: (nummer) => notifySuccess('Rechnung ausgestellt', `Rechnungsnummer: ${nummer}`),
        onError: failed,
      });
    else
      changeStatus.mutate(
        { id: r.id, newStatus },
        {
          onSuccess: (stornoId) => {
            if (typeof stornoId === 'number')
              notifications.show({
                title: 'Rechnung storniert',
                message: 'Eine Stornorechnung wurde automatisch erstellt.',
                color: 'blue',
              });
            else notifySuccess('Status aktualisiert', `Rechnung als "${newStatus}" markiert.`);
          },
          onError: failed,
        },
      );
  };
  const confirmDelete = () => {
    if (!toDelete) return;
    remove.mutate(toDelete.id, {
      onSuccess: () => {
        notifySuccess('Rechnung gelöscht', 'Die Rechnung wurde erfolgreich gelöscht.');
        setToDelete(null);
      },
      onError: () => notifyFailure('Fehler', 'Rechnung konnte nicht gelöscht werden.'),
    });
  };

  return (
    <>
      <ListCard
        title="Rechnungen"
        action="Neue Rechnung"
        onAction={neu}
        query={rechnungen}
        loadingText="Rechnungen werden geladen..."
        emptyTitle="Keine Rechnungen"
        emptyText="Dieser Patient hat noch keine Rechnungen."
      >
        {mergedInvoiceEntries(rechnungen.data).map((e) =>
          e.kind === 'pair' ? (
            <CancellationPairCard
              key={`pair-${e.pair.original.id}`}
              original={e.pair.original}
              storno={e.pair.storno}
              onSettle={() => setStatus(e.pair.storno, 'bezahlt')}
            />
          ) : (
            <InvoiceCard
              key={e.rechnung.id}
              rechnung={e.rechnung}
              onOpen={() => navigate(routeTo('RECHNUNG_DETAIL', e.rechnung.id))}
              onDelete={() => setToDelete(e.rechnung)}
              onStatusChange={(status) => setStatus(e.rechnung, status)}
            />
          ),
        )}
      </ListCard>
      <ConfirmDeleteDialog
        opened={toDelete !== null}
        onClose={() => setToDelete(null)}
        onConfirm={confirmDelete}
        title="Rechnung löschen"
        message="Möchten Sie diese Rechnung wirklich löschen?"
        itemName={toDelete ? `Rechnung ${toDelete.rechnungsnummer}` : undefined}
        busy={remove.isPending}
      />
    </>
  );
}
