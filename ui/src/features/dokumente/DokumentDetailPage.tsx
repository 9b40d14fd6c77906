import { Anchor, Badge, Button, Card, Group, Stack, Text, Textarea, Title } from '@mantine/core';
import { IconEye, IconPencil, IconTrash } from '@tabler/icons-react';
import { useState, type ReactNode } from 'react';
import { Link, useNavigate, useParams, useSearchParams } from 'react-router';

import { useUpdateDokument } from '../../api/mutations';
import { useDokument } from '../../api/queries';
import type { Dokument, NewDokument } from '../../api/types';
import { BackButton, RecordState } from '../../components/BackButton';
import { closeAsking } from '../../components/askDiscard';
import { preloadPreview, PreviewModal } from '../../components/PreviewModal';
import { StatusBadge, statusLook } from '../../components/StatusBadge';
import { formatDate } from '../../lib/format';
import { notifyFailure, notifySuccess } from '../../lib/notify';
import { parseRouteId, routeTo } from '../../routes';
import { DokumentForm } from './DokumentForm';
import { useDokumentActions } from './useDokumentActions';

type DokumentUpdate = ReturnType<typeof useUpdateDokument>;

/** Whether the letter is being edited, kept in the address (`?edit=true`); leaving the edit replaces its entry. */
function useEditParam() {
  const [params, setParams] = useSearchParams();
  const setEditing = (on: boolean) =>
    setParams(
      (p) => {
        const next = new URLSearchParams(p);
        if (on) next.set('edit', 'true');
        else next.delete('edit');
        return next;
      },
      { replace: !on },
    );
  return [params.get('edit') === 'true', setEditing] as const;
}

export function DokumentDetailPage() {
  const id = parseRouteId(useParams().id);
  const navigate = useNavigate();
  const [editing, setEditing] = useEditParam();
  const dokument = useDokument(Number.isNaN(id) ? null : id);
  const update = useUpdateDokument();
  const [preview, setPreview] = useState(false);
  const actions = useDokumentActions(() => navigate(routeTo('DOKUMENTE')));

  const d = dokument.data;
  if (!d) return <RecordState id={id} read={dokument} back={routeTo('DOKUMENTE')} noun="Dokument" loadingText="Dokument wird geladen..." />;

  if (editing) return <DokumentEdit dokument={d} update={update} onDone={() => setEditing(false)} />;
  return (
    <Stack gap="md">
      <BackButton to={routeTo('DOKUMENTE')} />
      <DokumentHeader
        dokument={d}
        onPreview={() => setPreview(true)}
        onEdit={() => setEditing(true)}
        onDelete={() => actions.askDelete(d)}
      />
      <Group grow align="stretch">
        <DetailsCard dokument={d} />
        <StatusCard dokument={d} />
      </Group>
      <InhaltCard inhalt={d.inhalt} />
      {d.status === 'fertig' && (
        <PreviewModal
          opened={preview}
          onClose={() => setPreview(false)}
          title={d.betreff}
          subtitle={d.patientName}
          source={{ mode: 'dokument', dokumentId: d.id }}
        />
      )}
      {actions.dialog}
    </Stack>
  );
}

/** The letter in its form; saving ends the edit. */
function DokumentEdit({ dokument: d, update, onDone }: { dokument: Dokument; update: DokumentUpdate; onDone: () => void }) {
  // Leaving the edit keeps the address (only its "edit" goes): it asks here, not at the router.
  const cancel = closeAsking([`dokument:${d.id}`], onDone);
  const submit = (changed: NewDokument) =>
    update.mutate(
      { id: d.id, dokument: changed },
      {
        onSuccess: () => {
          notifySuccess('Dokument aktualisiert', 'Die Änderungen wurden gespeichert.');
          onDone();
        },
        onError: () => notifyFailure('Fehler', 'Änderungen konnten nicht gespeichert werden.'),
      },
    );
  return (
    <Stack gap="md">
      <div>
        <Button variant="subtle" onClick={cancel}>
          Abbrechen
        </Button>
      </div>
      <div>
        <Title order={2}>Dokument bearbeiten</Title>
        <Text c="dimmed">{d.patientName}</Text>
      </div>
      <Card withBorder padding="lg">
        <DokumentForm
          key={d.id}
          initial={d}
          patientId={d.patientId}
          patientName={d.patientName}
          onSubmit={submit}
          onCancel={cancel}
          busy={update.isPending}
          unsavedKey={`dokument:${d.id}`}
        />
      </Card>
    </Stack>
  );
}

interface DokumentHeaderProps {
  dokument: Dokument;
  onPreview: () => void;
  onEdit: () => void;
  onDelete: () => void;
}

/** Subject, status and patient, with the view (of a finished letter), edit and delete. */
function DokumentHeader({ dokument: d, onPreview, onEdit, onDelete }: DokumentHeaderProps) {
  return (
    <Group justify="space-between" align="flex-start">
      <div>
        <Group gap="sm">
          <Title order={2}>{d.betreff}</Title>
          <StatusBadge kind="dokument" value={d.status} />
        </Group>
        <Anchor component={Link} to={routeTo('PATIENT_DETAIL', d.patientId)}>
          {d.patientName}
        </Anchor>
      </div>
      <Group gap="xs">
        {d.status === 'fertig' && (
          <Button
            variant="light"
            leftSection={<IconEye size={16} />}
            onClick={() => {
              preloadPreview({ mode: 'dokument', dokumentId: d.id });
              onPreview();
            }}
          >
            Ansicht
          </Button>
        )}
        <Button variant="light" leftSection={<IconPencil size={16} />} onClick={onEdit}>
          Bearbeiten
        </Button>
        <Button color="red" variant="light" leftSection={<IconTrash size={16} />} onClick={onDelete}>
          Löschen
        </Button>
      </Group>
    </Group>
  );
}

function TitledCard({ title, children }: { title: string; children: ReactNode }) {
  return (
    <Card withBorder padding="lg">
      <Title order={4} mb="sm">
        {title}
      </Title>
      {children}
    </Card>
  );
}

function DetailsCard({ dokument: d }: { dokument: Dokument }) {
  return (
    <TitledCard title="Details">
      <Text size="sm" c="dimmed">
        Datum
      </Text>
      <Text mb="sm">{formatDate(d.datum)}</Text>
      {d.empfaenger && (
        <>
          <Text size="sm" c="dimmed">
            Empfänger
          </Text>
          <Text style={{ whiteSpace: 'pre-line' }}>{d.empfaenger}</Text>
        </>
      )}
    </TitledCard>
  );
}

function StatusCard({ dokument: d }: { dokument: Dokument }) {
  return (
    <TitledCard title="Status">
      <Badge size="xl" variant="light" color={statusLook('dokument', d.status).color}>
        {statusLook('dokument', d.status).text}
      </Badge>
      {d.status !== 'fertig' && (
        <Text size="sm" c="dimmed" mt="sm">
          Dieses Dokument ist noch ein Entwurf und kann bearbeitet werden.
        </Text>
      )}
    </TitledCard>
  );
}

function InhaltCard({ inhalt }: { inhalt: string | null }) {
  return (
    <TitledCard title="Inhalt">
      {inhalt ? (
        <Textarea
          readOnly
          aria-label="Inhalt"
          autosize
          minRows={10}
          value={inhalt}
          styles={{ input: { backgroundColor: 'var(--mantine-color-gray-0)' } }}
        />
      ) : (
        <Text c="dimmed">Kein Inhalt vorhanden</Text>
      )}
    </TitledCard>
  );
}
