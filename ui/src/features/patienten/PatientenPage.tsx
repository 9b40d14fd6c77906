import { Stack } from '@mantine/core';
import { useDebouncedValue } from '@mantine/hooks';
import { IconUsers } from '@tabler/icons-react';
import { memo, useCallback, useState } from 'react';
import { useNavigate } from 'react-router';

import { useDeletePatient } from '../../api/mutations';
import { usePatientDeletionSummary, usePatienten, useRechnungenByPatient, useSearchPatienten } from '../../api/queries';
import type { Patient } from '../../api/types';
import { ConfirmDeleteDialog } from '../../components/ConfirmDeleteDialog';
import { EmptyList } from '../../components/EmptyList';
import { SearchField } from '../../components/FilterBar';
import { overlongText } from '../../lib/textLimits';
import { ListHead } from '../../components/ListHead';
import { PagedList } from '../../components/PagedList';
import { QueryView } from '../../components/QueryView';
import { PatientCard } from './PatientCard';
import { parseAppError, refusalOr } from '../../lib/errors';
import { notifyFailure, notifySuccess } from '../../lib/notify';
import { routeTo } from '../../routes';
import { patientCount } from './patientenRules';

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
  return <PatientCard patient={patient} onOpen={() => onOpen(patient)} onEdit={() => onOpen(patient)} onDelete={() => onDelete(patient)} />;
});

/**
 * The patient asked to be deleted, and the delete. Issued invoices are kept, so a patient
 * who has any is not deleted (the back end refuses as well); the dialog says so before
 * anything is confirmed.
 */
function usePatientDeletion() {
  const [toDelete, setToDelete] = useState<Patient | null>(null);
  const summary = usePatientDeletionSummary(toDelete?.id);
  const rechnungen = useRechnungenByPatient(toDelete?.id);
  const remove = useDeletePatient();
  const [refused, setRefused] = useState<string | undefined>();
  const kept = rechnungen.data.filter((r) => r.status !== 'entwurf').length;
  const refusal =
    refused ??
    (toDelete && kept > 0
      ? `${toDelete.name} kann nicht gelöscht werden: ${kept} ausgestellte Rechnung(en) müssen aufbewahrt werden.`
      : undefined);
  const close = () => {
    setToDelete(null);
    setRefused(undefined);
  };
  const confirm = () => {
    if (!toDelete) return;
    const name = toDelete.name;
    remove.mutate(toDelete.id, {
      onSuccess: () => {
        notifySuccess('Patient gelöscht', `${name} wurde erfolgreich gelöscht.`);
        close();
      },
      onError: (error) => {
        const text = refusalOr(error, 'Patient konnte nicht gelöscht werden.');
        if (parseAppError(error)?.type === 'BusinessRule') setRefused(text);
        notifyFailure('Fehler', text);
      },
    });
  };
  return { toDelete, ask: setToDelete, close, confirm, summary: summary.data, refusal, busy: remove.isPending };
}

export function PatientenPage() {
  const navigate = useNavigate();
  const [search, setSearch] = useState('');
  const [debounced] = useDebouncedValue(search, 300);
  const deletion = usePatientDeletion();

  const all = usePatienten();
  // A key beyond its limit is named at the field and not sent: the list stays whole.
  const tooLong = overlongText('search_patients', 'query', search);
  const searching = debounced.length >= 2 && !overlongText('search_patients', 'query', debounced);
  const found = useSearchPatienten(searching ? debounced : '');
  const read = searching ? found : all;
  const patients = searching ? (found.data ?? []) : all.data;

  const neu = () => navigate(routeTo('PATIENT_NEU'));
  const open = useCallback((p: Patient) => navigate(routeTo('PATIENT_DETAIL', p.id)), [navigate]);

  return (
    <Stack gap="md">
      <ListHead
        title="Patienten"
        count={read.isSuccess ? patientCount(patients.length) : undefined}
        actionLabel="Neuer Patient"
        onAction={neu}
      />
      <SearchField size="md" placeholder="Patienten suchen (Name, Ort...)" value={search} onChange={setSearch} error={tooLong} />
      <QueryView
        query={read}
        loadingText="Patienten werden geladen..."
        isEmpty={patients.length === 0}
        empty={
          <EmptyList
            title="Keine Patienten"
            description="Legen Sie Ihren ersten Patienten an."
            icon={<IconUsers size={30} />}
            actionLabel="Neuer Patient"
            onAction={neu}
            noHits={!!debounced && { description: `Keine Patienten gefunden für "${debounced}"` }}
          />
        }
      >
        <PagedList items={patients} resetKey={debounced}>
          {(p) => <PatientEntry key={p.id} patient={p} onOpen={open} onDelete={deletion.ask} />}
        </PagedList>
      </QueryView>
      <ConfirmDeleteDialog
        opened={deletion.toDelete !== null}
        onClose={deletion.close}
        onConfirm={deletion.confirm}
        title="Patient löschen"
        message="Möchten Sie diesen Patienten wirklich löschen?"
        itemName={deletion.toDelete?.name}
        summary={deletion.summary}
        busy={deletion.busy}
        refusal={deletion.refusal}
      />
    </Stack>
  );
}
