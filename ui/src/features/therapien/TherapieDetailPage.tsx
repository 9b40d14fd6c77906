import { Anchor, Button, Card, Group, Stack, SimpleGrid, Title } from '@mantine/core';
import { IconPlus, IconTrash, IconUser } from '@tabler/icons-react';
import { useState } from 'react';
import { useNavigate, useParams } from 'react-router';

import { useDeleteTherapie } from '../../api/mutations';
import { useSitzungenByTherapie, useTherapie, useTherapieDeletionSummary } from '../../api/queries';
import type { Id, Therapie } from '../../api/types';
import { BackButton, RecordState } from '../../components/BackButton';
import { ConfirmDeleteDialog } from '../../components/ConfirmDeleteDialog';
import { EmptyState } from '../../components/EmptyState';
import { PagedList } from '../../components/PagedList';
import { QueryView } from '../../components/QueryView';
import { SitzungCard } from '../../components/SitzungCard';
import { StatusBadge } from '../../components/StatusBadge';
import { notifyFailure, notifySuccess } from '../../lib/notify';
import { parseRouteId, routeTo } from '../../routes';
import { DetailsCard, FortschrittCard, useTherapieEdit } from './TherapieEditCards';

export function TherapieDetailPage() {
  const id = parseRouteId(useParams().id);
  const therapie = useTherapie(Number.isNaN(id) ? 0 : id);
  if (therapie.data) return <TherapieDetail therapie={therapie.data} />;
  return <RecordState id={id} read={therapie} back={routeTo('THERAPIEN')} noun="Therapie" loadingText="Therapie wird geladen..." />;
}

function TherapieDetail({ therapie: t }: { therapie: Therapie }) {
  const editing = useTherapieEdit(t);
  const deletion = useTherapieDeletion(t);
  return (
    <Stack gap="md">
      <BackButton to={routeTo('THERAPIEN')} />
      <TherapieHeader therapie={t} onDelete={deletion.ask} />

      <SimpleGrid cols={{ base: 1, md: 2 }}>
        <DetailsCard therapie={t} editing={editing} />
        <FortschrittCard therapie={t} editing={editing} />
      </SimpleGrid>

      <SitzungenCard therapieId={t.id} />

      {deletion.dialog}
    </Stack>
  );
}

/** The delete asked for, what it takes with it, and the delete; afterwards the list of therapies. */
function useTherapieDeletion(t: Therapie) {
  const navigate = useNavigate();
  const [deleting, setDeleting] = useState(false);
  const summary = useTherapieDeletionSummary(deleting ? t.id : 0);
  const remove = useDeleteTherapie();

  const confirmDelete = () =>
    remove.mutate(t.id, {
      onSuccess: () => {
        notifySuccess('Therapie gelöscht', 'Die Therapie wurde erfolgreich gelöscht.');
        setDeleting(false);
        navigate(routeTo('THERAPIEN'));
      },
      onError: () => notifyFailure('Fehler', 'Therapie konnte nicht gelöscht werden.'),
    });

  const dialog = (
    <ConfirmDeleteDialog
      opened={deleting}
      onClose={() => setDeleting(false)}
      onConfirm={confirmDelete}
      title="Therapie löschen"
      message="Möchten Sie diese Therapie wirklich löschen?"
      itemName={`Therapie von ${t.patientName}`}
      summary={summary.data}
      busy={remove.isPending}
    />
  );
  return { ask: () => setDeleting(true), dialog };
}

function TherapieHeader({ therapie: t, onDelete }: { therapie: Therapie; onDelete: () => void }) {
  const navigate = useNavigate();
  return (
    <Group justify="space-between" align="flex-start">
      <Stack gap={4}>
        <Group gap="sm">
          <Title order={2}>Therapie</Title>
          <StatusBadge kind="therapie" value={t.status} />
        </Group>
        <Anchor c="dimmed" onClick={() => navigate(routeTo('PATIENT_DETAIL', t.patientId))}>
          <Group gap={4}>
            <IconUser size={16} />
            {t.patientName}
          </Group>
        </Anchor>
      </Stack>
      <Button variant="light" color="red" leftSection={<IconTrash size={16} />} onClick={onDelete}>
        Löschen
      </Button>
    </Group>
  );
}

/** The therapy's sessions, a page at a time; new ones come from appointments. */
function SitzungenCard({ therapieId }: { therapieId: Id }) {
  const navigate = useNavigate();
  const sitzungen = useSitzungenByTherapie(therapieId);
  return (
    <Card withBorder padding="lg">
      <Group justify="space-between" mb="md">
        <Title order={4}>{sitzungen.isSuccess ? `Sitzungen (${sitzungen.data.length})` : 'Sitzungen'}</Title>
        <Button variant="light" size="xs" leftSection={<IconPlus size={14} />} disabled>
          Neue Sitzung
        </Button>
      </Group>
      <QueryView
        query={sitzungen}
        loadingText="Sitzungen werden geladen..."
        isEmpty={sitzungen.data.length === 0}
        empty={<EmptyState title="Keine Sitzungen" description="Sitzungen werden über Termine erstellt." />}
      >
        <PagedList items={sitzungen.data}>
          {(s) => (
            <SitzungCard
              key={s.id}
              sitzung={s}
              showPatientName={false}
              showActions={false}
              onOpen={() => navigate(routeTo('SITZUNG_DETAIL', s.id))}
            />
          )}
        </PagedList>
      </QueryView>
    </Card>
  );
}
