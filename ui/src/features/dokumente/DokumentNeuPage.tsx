import { Badge, Button, Card, Group, ScrollArea, Stack, Text, TextInput, Title } from '@mantine/core';
import { IconSearch } from '@tabler/icons-react';
import { useMemo, useState } from 'react';
import { useNavigate, useSearchParams } from 'react-router';

import { useCreateDokument } from '../../api/mutations';
import { usePatienten } from '../../api/queries';
import type { NewDokument, Patient } from '../../api/types';
import { BackButton } from '../../components/BackButton';
import { EmptyState } from '../../components/EmptyState';
import { QueryView } from '../../components/QueryView';
import { useKeptState } from '../../lib/form';
import { formatDate } from '../../lib/format';
import { notifyFailure, notifySuccess } from '../../lib/notify';
import { routeTo } from '../../routes';
import { allowLeaving } from '../../state/unsavedWork';
import { EntryCard } from '../../components/EntryCard';
import { DokumentForm } from './DokumentForm';
import { patientMatches, searchMatcher } from '../../lib/search';

// Long patient lists are shown a page at a time.
const PAGE = 100;

const NEW_LETTER_KEY = 'dokument-neu';

/** The patients whose name holds the search text (from two letters on), shown a page at a time. */
function usePatientSearch(patients: Patient[]) {
  const [search, setSearch] = useState('');
  const [limit, setLimit] = useState(PAGE);
  const shown = useMemo(() => {
    if (search.length < 2) return patients;
    const matches = searchMatcher(search);
    return patients.filter((p) => patientMatches(matches, p));
  }, [patients, search]);
  const find = (text: string) => {
    setSearch(text);
    setLimit(PAGE);
  };
  return { search, find, shown, limit, more: () => setLimit((n) => n + PAGE) };
}

export function DokumentNeuPage() {
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const patients = usePatienten();
  // The patient the letter is for (opened from a patient's page: that patient); a lock keeps it
  // with the letter, and changing it keeps the letter as typed.
  const [patientId, setPatientId] = useKeptState<number | null>({ key: `${NEW_LETTER_KEY}:patient` }, () => {
    const wanted = Number(params.get('patientId'));
    return wanted > 0 ? wanted : null;
  });
  const [changing, setChanging] = useKeptState({ key: `${NEW_LETTER_KEY}:wechsel` }, false);
  const patient = patients.data.find((p) => p.id === patientId) ?? null;
  const choice = usePatientSearch(patients.data);
  const create = useCreateDokument();
  const choose = (p: Patient) => {
    setPatientId(p.id);
    setChanging(false);
  };

  // The letter names the patient chosen last, whichever it was first written for.
  const submit = (d: NewDokument) =>
    create.mutate(
      { ...d, patientId: patient!.id },
      {
        onSuccess: (id) => {
          notifySuccess('Dokument erstellt', 'Das Dokument wurde erfolgreich angelegt.');
          allowLeaving();
          navigate(routeTo('DOKUMENT_DETAIL', id));
        },
        onError: () => notifyFailure('Fehler', 'Dokument konnte nicht erstellt werden.'),
      },
    );

  return (
    <Stack gap="md">
      <BackButton to={routeTo('DOKUMENTE')} />
      <div>
        <Title order={2}>Neues Dokument</Title>
        <Text c="dimmed">Erstellen Sie ein neues Dokument für einen Patienten</Text>
      </div>
      {(!patient || changing) && (
        <PatientChoice patients={patients} choice={choice} onChoose={choose} onBack={patient ? () => setChanging(false) : undefined} />
      )}
      {patient && (
        // Hidden while another patient is chosen, the letter stays as typed (and asks before it goes).
        <Stack gap="md" style={changing ? { display: 'none' } : undefined}>
          <Card withBorder padding="md">
            <Group justify="space-between">
              <Group gap="xs">
                <Text>Dokument für</Text>
                <Badge color="teal" size="lg">
                  {patient.name}
                </Badge>
              </Group>
              <Button variant="subtle" onClick={() => setChanging(true)}>
                Patient ändern
              </Button>
            </Group>
          </Card>
          <Card withBorder padding="lg">
            <DokumentForm
              patientId={patient.id}
              patientName={patient.name}
              onSubmit={submit}
              onCancel={() => navigate(routeTo('DOKUMENTE'))}
              busy={create.isPending}
              unsavedKey={NEW_LETTER_KEY}
            />
          </Card>
        </Stack>
      )}
    </Stack>
  );
}

interface PatientChoiceProps {
  patients: ReturnType<typeof usePatienten>;
  choice: ReturnType<typeof usePatientSearch>;
  onChoose: (p: Patient) => void;
  /** Back to the letter, for the patient it had. */
  onBack?: () => void;
}

/** The patient the letter is for, found by name. */
function PatientChoice({ patients, choice: { search, find, shown, limit, more }, onChoose, onBack }: PatientChoiceProps) {
  return (
    <Card withBorder padding="lg">
      <Group justify="space-between" mb="md">
        <Title order={4}>Patient auswählen</Title>
        {onBack && (
          <Button variant="subtle" onClick={onBack}>
            Zurück zum Dokument
          </Button>
        )}
      </Group>
      <TextInput
        mb="md"
        leftSection={<IconSearch size={16} />}
        placeholder="Patient suchen..."
        value={search}
        onChange={(e) => find(e.currentTarget.value)}
      />
      <QueryView
        query={patients}
        loadingText="Patienten werden geladen..."
        isEmpty={shown.length === 0}
        empty={<EmptyState title="Keine Patienten gefunden" description="Erstellen Sie zuerst einen Patienten." />}
      >
        <ScrollArea h={400}>
          <Stack gap="xs">
            {shown.slice(0, limit).map((p) => (
              <EntryCard key={p.id} testId="patient-choice" onOpen={() => onChoose(p)}>
                <Text fw={600}>{p.name}</Text>
                <Text size="sm" c="dimmed">
                  {formatDate(p.geburtsdatum)}
                </Text>
              </EntryCard>
            ))}
            {shown.length > limit && (
              <Button variant="subtle" onClick={more}>
                Weitere anzeigen ({shown.length - limit})
              </Button>
            )}
          </Stack>
        </ScrollArea>
      </QueryView>
    </Card>
  );
}
