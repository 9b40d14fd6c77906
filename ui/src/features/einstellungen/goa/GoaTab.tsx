import { ActionIcon, Button, Card, Group, Modal, Stack, Table, Text, TextInput, Title } from '@mantine/core';
import { IconPencil, IconPlus, IconTrash } from '@tabler/icons-react';

import { useGoaTarife } from '../../../api/queries';
import type { GoaTarif } from '../../../api/types';
import { closeAsking } from '../../../components/askDiscard';
import { ConfirmDeleteDialog } from '../../../components/ConfirmDeleteDialog';
import { NumberField } from '../../../components/CheckedTextField';
import { DateField } from '../../../components/DateField';
import { QueryView } from '../../../components/QueryView';
import { formatCurrency, formatDate } from '../../../lib/format';
import { byGoaCode } from '../../../lib/goa';
import { einfachCents, TARIF_EARLIEST } from './goaForm';
import { type TarifDialog as TarifDialogState, useTarifDelete, useTarifDialog } from './useTarifDialog';

export function GoaTab() {
  const tarife = useGoaTarife();
  const dialog = useTarifDialog();
  const { toDelete, setToDelete, confirmDelete, deleting } = useTarifDelete();

  return (
    <Card withBorder padding="lg">
      <Group justify="space-between" mb="md">
        <Title order={4}>GOÄ-Tarife</Title>
        <Button size="xs" leftSection={<IconPlus size={14} />} onClick={() => dialog.open(null)}>
          Neuer Tarif
        </Button>
      </Group>
      <QueryView
        query={tarife}
        loadingText="Tarife werden geladen..."
        isEmpty={tarife.data.length === 0}
        empty={<Text c="dimmed">Keine GOÄ-Tarife vorhanden</Text>}
      >
        <TarifTable tarife={tarife.data} onEdit={dialog.open} onDelete={setToDelete} />
      </QueryView>
      <TarifDialog dialog={dialog} />
      <ConfirmDeleteDialog
        opened={toDelete !== null}
        onClose={() => setToDelete(null)}
        onConfirm={confirmDelete}
        title="Tarif löschen"
        message="Möchten Sie diesen GOÄ-Tarif wirklich löschen?"
        itemName={toDelete?.code}
        busy={deleting}
      />
    </Card>
  );
}

interface TableProps {
  tarife: GoaTarif[];
  onEdit: (t: GoaTarif) => void;
  onDelete: (t: GoaTarif) => void;
}

function TarifTable({ tarife, onEdit, onDelete }: TableProps) {
  return (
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
        {byGoaCode(tarife).map((t) => (
          <Table.Tr key={t.id} data-testid="tarif-row">
            <Table.Td fw={700}>{t.code}</Table.Td>
            <Table.Td>{t.beschreibung}</Table.Td>
            <Table.Td>{formatCurrency(einfachCents(t.punktzahl) / 100)}</Table.Td>
            <Table.Td>{formatDate(t.gueltigAb)}</Table.Td>
            <Table.Td>
              <Group gap={4} wrap="nowrap">
                <ActionIcon variant="subtle" aria-label="Bearbeiten" onClick={() => onEdit(t)}>
                  <IconPencil size={16} />
                </ActionIcon>
                <ActionIcon variant="subtle" color="red" aria-label="Löschen" onClick={() => onDelete(t)}>
                  <IconTrash size={16} />
                </ActionIcon>
              </Group>
            </Table.Td>
          </Table.Tr>
        ))}
      </Table.Tbody>
    </Table>
  );
}

function TarifDialog({ dialog: { dialog, values, errors, close, set, submit, saving } }: { dialog: TarifDialogState }) {
  return (
    <Modal
      opened={dialog !== null}
      onClose={closeAsking(['goa-tarif'], close)}
      title={dialog?.tarif ? 'Tarif bearbeiten' : 'Neuer GOÄ-Tarif'}
    >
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
            <Button type="submit" loading={saving}>
              Speichern
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
