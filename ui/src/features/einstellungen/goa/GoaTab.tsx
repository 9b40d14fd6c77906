import { ActionIcon, Button, Card, Group, Modal, Stack, Table, Text, TextInput, Title } from '@mantine/core';
import { IconPencil, IconPlus, IconTrash } from '@tabler/icons-react';
import { useState, type FormEvent } from 'react';

import { useCreateGoaTarif, useDeleteGoaTarif, useUpdateGoaTarif } from '../../../api/mutations';
import { useGoaTarife } from '../../../api/queries';
import type { GoaTarif } from '../../../api/types';
import { ConfirmDeleteDialog } from '../../../components/ConfirmDeleteDialog';
import { NumberField } from '../../../components/CheckedTextField';
import { DateField } from '../../../components/DateField';
import { hasErrors, type FieldErrors } from '../../../lib/form';
import { QueryView } from '../../../components/QueryView';
import { formatCurrency, formatDate } from '../../../lib/format';
import { byGoaCode } from '../../../lib/goa';
import { notifyError, notifySuccess } from '../../../lib/notify';
import { einfachCents, TARIF_EARLIEST, tarifProblems, tarifValues, toNewTarif, type TarifValues } from './goaForm';

export function GoaTab() {
  const tarife = useGoaTarife();
  const [opened] = useState(() => new Date());
  const [dialog, setDialog] = useState<{ tarif: GoaTarif | null } | null>(null);
  const [values, setValues] = useState<TarifValues>(() => tarifValues(null, opened));
  const [toDelete, setToDelete] = useState<GoaTarif | null>(null);
  const create = useCreateGoaTarif();
  const update = useUpdateGoaTarif();
  const remove = useDeleteGoaTarif();

  const open = (tarif: GoaTarif | null) => {
    setValues(tarifValues(tarif, opened));
    setDialog({ tarif });
  };
  const close = () => {
    setDialog(null);
    setErrors({});
    setValues(tarifValues(null, opened));
  };
  const [errors, setErrors] = useState<FieldErrors<TarifValues>>({});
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

  return (
    <Card withBorder padding="lg">
      <Group justify="space-between" mb="md">
        <Title order={4}>GOÄ-Tarife</Title>
        <Button size="xs" leftSection={<IconPlus size={14} />} onClick={() => open(null)}>
          Neuer Tarif
        </Button>
      </Group>
      <QueryView
        query={tarife}
        loadingText="Tarife werden geladen..."
        isEmpty={tarife.data.length === 0}
        empty={<Text c="dimmed">Keine GOÄ-Tarife vorhanden</Text>}
      >
        <Table striped highlightOnHover>
          <Table.Thead>
            <Table.Tr>
              <Table.Th>Code</Table.Th>
              <Table.Th>Beschreibung</Table.Th>
              <Table.Th>Betrag (1-fach)</Table.Th>
              <Table.Th>Gültig ab</Table.Th>
              <Table.Th>Aktionen</Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {byGoaCode(tarife.data).map((t) => (
              <Table.Tr key={t.id} data-testid="tarif-row">
                <Table.Td fw={700}>{t.code}</Table.Td>
                <Table.Td>{t.beschreibung}</Table.Td>
                <Table.Td>{formatCurrency(einfachCents(t.punktzahl) / 100)}</Table.Td>
                <Table.Td>{formatDate(t.gueltigAb)}</Table.Td>
                <Table.Td>
                  <Group gap={4} wrap="nowrap">
                    <ActionIcon variant="subtle" aria-label="Bearbeiten" onClick={() => open(t)}>
                      <IconPencil size={16} />
                    </ActionIcon>
                    <ActionIcon variant="subtle" color="red" aria-label="Löschen" onClick={() => setToDelete(t)}>
                      <IconTrash size={16} />
                    </ActionIcon>
                  </Group>
                </Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      </QueryView>
      <Modal opened={dialog !== null} onClose={close} title={dialog?.tarif ? 'Tarif bearbeiten' : 'Neuer GOÄ-Tarif'}>
        <form onSubmit={submit} noValidate>
          <Stack gap="md">
            <TextInput
              label="GOÄ-Code"
              withAsterisk
              placeholder="z.B. 870"
              value={values.code}
              onChange={(e) => set('code', e.currentTarget.value)}
              error={errors.code}
            />
            <TextInput
              label="Beschreibung"
              withAsterisk
              placeholder="z.B. Psychotherapeutische Einzelbehandlung"
              value={values.beschreibung}
              onChange={(e) => set('beschreibung', e.currentTarget.value)}
              error={errors.beschreibung}
            />
            <NumberField
              label="Punktzahl"
              withAsterisk
              bounds={{ min: 1, whole: true }}
              placeholder="z.B. 750"
              value={String(values.punktzahl)}
              onChange={(v) => set('punktzahl', v)}
              error={errors.punktzahl}
            />
            <DateField
              label="Gültig ab"
              withAsterisk
              minDate={TARIF_EARLIEST}
              value={values.gueltigAb}
              onChange={(v) => set('gueltigAb', v)}
              error={errors.gueltigAb}
            />
            <DateField
              label="Gültig bis (optional)"
              minDate={TARIF_EARLIEST}
              value={values.gueltigBis}
              onChange={(v) => set('gueltigBis', v)}
              error={errors.gueltigBis}
            />
            <Group justify="flex-end">
              <Button variant="default" onClick={close}>
                Abbrechen
              </Button>
              <Button type="submit" loading={create.isPending || update.isPending}>
                Speichern
              </Button>
            </Group>
          </Stack>
        </form>
      </Modal>
      <ConfirmDeleteDialog
        opened={toDelete !== null}
        onClose={() => setToDelete(null)}
        onConfirm={confirmDelete}
        title="Tarif löschen"
        message="Möchten Sie diesen GOÄ-Tarif wirklich löschen?"
        itemName={toDelete?.code}
        busy={remove.isPending}
      />
    </Card>
  );
}
