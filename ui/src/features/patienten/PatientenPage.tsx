import { Button, Card, Group, Stack, Text, TextInput, Title } from '@mantine/core';
import { useDebouncedValue } from '@mantine/hooks';
import { IconPlus, IconSearch, IconUsers } from '@tabler/icons-react';
import { memo, useCallback, useState } from 'react';
import { useNavigate } from 'react-router';

import { useDeletePatient } from '../../api/mutations';
import { usePatientDeletionSummary, usePatients, useSearchPatients } from '../../api/queries';
import type { Patient } from '../../api/types';
import { ConfirmDeleteDialog } from '../../components/ConfirmDeleteDialog';
import { EmptyState } from '../../components/EmptyState';
import { PagedList } from '../../components/PagedList';
import { QueryView } from '../../components/QueryView';
import { PatientCard } from './PatientCard';
import { notifyFailure, notifySuccess } from '../../lib/notify';
import { routeTo } from '../../routes';
import { patientCount } from './patientForm';

// One card of the list; typing in the search field leaves the cards shown untouched.
const PatientEntry = memo(function PatientEntry({
  patient,
  onOpen,
  onDelete,
}: {
  patient: Patient;
  onOpen: (p: Patient) => void;
  onDelete: (p: Patient) => void;
}) {
  return (
    <PatientCard patient={patient} onOpen={() => onOpen(patient)} onEdit={() => onOpen(patient)} onDelete={() => onDelete(patient)} />
  );
});

export function PatientenPage() {
  const navigate = useNavigate();
  const [search, setSearch] = useState('');
  const [debounced] = useDebouncedValue(search, 300);
  const [toDelete, setToDelete] = useState<Patient | null>(null);

  const all = usePatients();
  const searching = debounced.length >= 2;
  const found = useSearchPatients(debounced);
  const read = searching ? found : all;
  const patients = searching ? (found.data ?? []) : all.data;

  const summary = usePatientDeletionSummary(toDelete?.id);
  const remove = useDeletePatient();

  const open = useCallback((p: Patient) => navigate(routeTo('PATIENT_DETAIL', p.id)), [navigate]);
  const confirmDelete = () => {
    if (!toDelete) return;
    const name = toDelete.name;
    remove.mutate(toDelete.id, {
      onSuccess: () => {
        notifySuccess('Patient gelöscht', `${name} wurde erfolgreich gelöscht.`);
        setToDelete(null);
      },
      onError: () => notifyFailure('Fehler', 'Patient konnte nicht gelöscht werden.'),
    });
  };

  return (
    <Stack gap="md">
      <Group justify="space-between">
        <div>
          <Title order={2}>Patienten</Title>
          <Text c="dimmed" size="sm">
            {read.isSuccess ? patientCount(patients.length) : '\u00a0'}
          </Text>
        </div>
        <Button leftSection={<IconPlus size={16} />} onClick={() => navigate(routeTo('PATIENT_NEU'))}>
          Neuer Patient
        </Button>
      </Group>
      <TextInput
        size="md"
        leftSection={<IconSearch size={16} />}
        placeholder="Patienten suchen (Name, Ort...)"
        value={search}
        onChange={(e) => setSearch(e.currentTarget.value)}
      />
      <QueryView
        query={read}
        loadingText="Patienten werden geladen..."
        isEmpty={patients.length === 0}
        empty={
          <Card withBorder>
            {debounced ? (
              <EmptyState title="Keine Treffer" description={`Keine Patienten gefunden für "${debounced}"`} />
            ) : (
              <EmptyState
                title="Keine Patienten"
                description="Legen Sie Ihren ersten Patienten an."
                icon={<IconUsers size={30} />}
                actionLabel="Neuer Patient"
                onAction={() => navigate(routeTo('PATIENT_NEU'))}
              />
            )}
          </Card>
        }
      >
        <PagedList items={patients} resetKey={debounced}>
          {(p) => <PatientEntry key={p.id} patient={p} onOpen={open} onDelete={setToDelete} />}
        </PagedList>
      </QueryView>
      <ConfirmDeleteDialog
        opened={toDelete !== null}
        onClose={() => setToDelete(null)}
        onConfirm={confirmDelete}
        title="Patient löschen"
        message="Möchten Sie diesen Patienten wirklich löschen?"
        itemName={toDelete?.name}
        summary={summary.data}
        busy={remove.isPending}
      />
    </Stack>
  );
}
