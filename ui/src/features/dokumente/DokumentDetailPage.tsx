import { Anchor, Badge, Button, Card, Group, Stack, Text, Textarea, Title } from '@mantine/core';
import { IconEye, IconPencil, IconTrash } from '@tabler/icons-react';
import { useState } from 'react';
import { Link, useNavigate, useParams, useSearchParams } from 'react-router';

import { useUpdateDokument } from '../../api/mutations';
import { useDokument } from '../../api/queries';
import type { NewDokument } from '../../api/types';
import { BackButton, NotLoaded } from '../../components/BackButton';
import { LoadingState } from '../../components/LoadingState';
import { preloadPreview, PreviewModal } from '../../components/PreviewModal';
import { StatusBadge, statusLook } from '../../components/StatusBadge';
import { formatDate } from '../../lib/format';
import { notifyFailure, notifySuccess } from '../../lib/notify';
import { parseRouteId, routeTo } from '../../routes';
import { DokumentForm } from './DokumentForm';
import { useDokumentActions } from './useDokumentActions';

export function DokumentDetailPage() {
  const id = parseRouteId(useParams().id);
  const navigate = useNavigate();
  const [params, setParams] = useSearchParams();
  const editing = params.get('edit') === 'true';
  const dokument = useDokument(Number.isNaN(id) ? null : id);
  const update = useUpdateDokument();
  const [preview, setPreview] = useState(false);
  const actions = useDokumentActions(() => navigate(routeTo('DOKUMENTE')));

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

  if (dokument.isPending && !Number.isNaN(id)) return <LoadingState text="Dokument wird geladen..." />;
  const d = dokument.data;
  if (!d) return <NotLoaded back={routeTo('DOKUMENTE')} text="Dokument konnte nicht geladen werden." />;

  const submit = (changed: NewDokument) =>
    update.mutate(
      { id: d.id, dokument: changed },
      {
        onSuccess: () => {
          notifySuccess('Dokument aktualisiert', 'Die Änderungen wurden gespeichert.');
          setEditing(false);
        },
        onError: () => notifyFailure('Fehler', 'Änderungen konnten nicht gespeichert werden.'),
      },
    );

  if (editing)
    return (
      <Stack gap="md">
        <div>
          <Button variant="subtle" onClick={() => setEditing(false)}>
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
            onCancel={() => setEditing(false)}
            busy={update.isPending}
            unsavedKey={`dokument:${d.id}`}
            saveDraft={(changed) => update.mutateAsync({ id: d.id, dokument: changed })}
          />
        </Card>
      </Stack>
    );

  const fertig = d.status === 'fertig';
  return (
    <Stack gap="md">
      <BackButton to={routeTo('DOKUMENTE')} />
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
          {fertig && (
            <Button
              variant="light"
              leftSection={<IconEye size={16} />}
              onClick={() => {
                preloadPreview({ mode: 'dokument', dokumentId: d.id });
                setPreview(true);
              }}
            >
              Ansicht
            </Button>
          )}
          <Button variant="light" leftSection={<IconPencil size={16} />} onClick={() => setEditing(true)}>
            Bearbeiten
          </Button>
          <Button color="red" variant="light" leftSection={<IconTrash size={16} />} onClick={() => actions.askDelete(d)}>
            Löschen
          </Button>
        </Group>
      </Group>
      <Group grow align="stretch">
        <Card withBorder padding="lg">
          <Title order={4} mb="sm">
            Details
          </Title>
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
        </Card>
        <Card withBorder padding="lg">
          <Title order={4} mb="sm">
            Status
          </Title>
          <Badge size="xl" variant="light" color={statusLook('dokument', d.status).color}>
            {statusLook('dokument', d.status).text}
          </Badge>
          {!fertig && (
            <Text size="sm" c="dimmed" mt="sm">
              Dieses Dokument ist noch ein Entwurf und kann bearbeitet werden.
            </Text>
          )}
        </Card>
      </Group>
      <Card withBorder padding="lg">
        <Title order={4} mb="sm">
          Inhalt
        </Title>
        {d.inhalt ? (
          <Textarea
            readOnly
            aria-label="Inhalt"
            autosize
            minRows={10}
            value={d.inhalt}
            styles={{ input: { backgroundColor: 'var(--mantine-color-gray-0)' } }}
          />
        ) : (
          <Text c="dimmed">Kein Inhalt vorhanden</Text>
        )}
      </Card>
      {fertig && (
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
