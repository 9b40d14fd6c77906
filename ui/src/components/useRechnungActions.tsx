// Issuing, status changes and deletion of invoices with their notifications,
// the same on the invoice list, the patient's invoices and the invoice page.
import { Text } from '@mantine/core';
import { modals } from '@mantine/modals';
import { notifications } from '@mantine/notifications';
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';

import { abrechnungApi } from '../api/client';
import { useChangeRechnungStatus, useDeleteRechnung, useSendRechnung, useUpdateRechnung } from '../api/mutations';
import { queryKeys as k } from '../api/queryKeys';
import type { Id, Rechnung, RechnungStatus } from '../api/types';
import { ConfirmDeleteDialog } from './ConfirmDeleteDialog';
import { refusalOr } from '../lib/errors';
import { formatCurrency, todayIso } from '../lib/format';
import { notifyFailure, notifySuccess } from '../lib/notify';
import { issueDateNote } from '../lib/rechnungenRules';

/**
 * Issuing a draft. An invoice is dated the day it is issued: a draft dated another day is
 * issued with today's date, after asking.
 */
export function useRechnungIssue() {
  const send = useSendRechnung();
  const update = useUpdateRechnung();
  const issue = (r: Rechnung, onIssued: (nummer: string) => void, failedText: string) => {
    const failed = (error: unknown) => notifyFailure('Fehler', refusalOr(error, failedText));
    const sendNow = () => send.mutate(r.id, { onSuccess: onIssued, onError: failed });
    const today = todayIso();
    const note = issueDateNote(r.rechnungsdatum, today);
    if (!note) return sendNow();
    // One question per invoice: a second click while it is open opens none.
    modals.openConfirmModal({
      modalId: `issue-date-${r.id}`,
      title: 'Rechnung ausstellen',
      children: <Text size="sm">{note}</Text>,
      labels: { confirm: 'Mit heutigem Datum ausstellen', cancel: 'Abbrechen' },
      onConfirm: () =>
        update.mutate(
          { id: r.id, rechnung: { rechnungsdatum: today, notizen: r.notizen, diagnoseText: r.diagnoseText } },
          { onSuccess: sendNow, onError: failed },
        ),
    });
  };
  return { issue, busy: send.isPending || update.isPending };
}

export interface StatusOutcome {
  /** The cancellation invoice created by cancelling. */
  onCancelled?: (stornoId: Id) => void;
}

export function useRechnungStatus({ onCancelled }: StatusOutcome = {}) {
  const { issue, busy: issuing } = useRechnungIssue();
  const changeStatus = useChangeRechnungStatus();
  const client = useQueryClient();
  const failed = (error?: unknown) => notifyFailure('Fehler', refusalOr(error, 'Status konnte nicht aktualisiert werden.'));
  const change = (r: Rechnung, newStatus: RechnungStatus) =>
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
  // Cancelling creates a cancellation invoice that cannot be undone: it asks first,
  // naming the invoice and its amount.
  const askStorno = async (r: Rechnung) => {
    let total: number;
    try {
      total = await client.fetchQuery({
        queryKey: k.rechnungTotal.byRechnung(r.id),
        queryFn: () => abrechnungApi.calculateRechnungTotal(r.id),
      });
    } catch (error) {
      failed(error);
      return;
    }
    modals.openConfirmModal({
      modalId: `storno-${r.id}`,
      title: 'Rechnung stornieren',
      children: (
        <Text size="sm" data-testid="storno-confirm">
          Möchten Sie die Rechnung {r.rechnungsnummer} über {formatCurrency(total)} stornieren? Es wird eine Stornorechnung über{' '}
          {formatCurrency(-total)} erstellt; die Rechnung bleibt unter ihrer Nummer erhalten.
        </Text>
      ),
      labels: { confirm: 'Stornieren', cancel: 'Abbrechen' },
      confirmProps: { color: 'red' },
      onConfirm: () => change(r, 'storniert'),
    });
  };
  const setStatus = (r: Rechnung, newStatus: RechnungStatus) => {
    if (r.status === 'entwurf' && newStatus === 'versendet')
      issue(r, (nummer) => notifySuccess('Rechnung ausgestellt', `Rechnungsnummer: ${nummer}`), 'Status konnte nicht aktualisiert werden.');
    else if (newStatus === 'storniert') void askStorno(r);
    else change(r, newStatus);
  };
  return { setStatus, busy: issuing || changeStatus.isPending };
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
