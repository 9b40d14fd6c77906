import { Anchor, Badge, Button, Card, Group, Select, SimpleGrid, Stack, Text, Textarea, Title } from '@mantine/core';
import { IconPlus, IconTrash, IconUser } from '@tabler/icons-react';
import { useState } from 'react';
import { useNavigate, useParams } from 'react-router';

import { useDeleteTherapie, useUpdateTherapie } from '../../api/mutations';
import { useSitzungenByTherapie, useTherapie, useTherapieDeletionSummary } from '../../api/queries';
import type { NewTherapie, Therapie } from '../../api/types';
import { BackButton, NotLoaded } from '../../components/BackButton';
import { ConfirmDeleteDialog } from '../../components/ConfirmDeleteDialog';
import { CheckedTextField, NumberField } from '../../components/CheckedTextField';
import { DateField } from '../../components/DateField';
import { validIcd10 } from '../../lib/fieldRules';
import { EditableField, useInPlaceEdit } from '../../components/EditableField';
import { EmptyState } from '../../components/EmptyState';
import { PagedList } from '../../components/PagedList';
import { QueryView } from '../../components/QueryView';
import { SitzungCard } from '../../components/SitzungCard';
import { StatusBadge } from '../../components/StatusBadge';
import { THERAPIE_STATUS_OPTIONS } from '../../components/TherapieForm';
import { formatDate } from '../../lib/format';
import { notifyFailure, notifySuccess } from '../../lib/notify';
import { parseAppError } from '../../lib/errors';
import { parseRouteId, routeTo } from '../../routes';
import {
  openTherapieEdit,
  therapieEditRecord,
  therapieProgress,
  type TherapieEdit,
  type TherapieEditField,
} from '../../lib/therapienRules';
import { SessionProgress } from '../../components/SessionProgress';

export function TherapieDetailPage() {
  const id = parseRouteId(useParams().id);
  const therapie = useTherapie(Number.isNaN(id) ? 0 : id);
  if (therapie.data) return <TherapieDetail therapie={therapie.data} />;
  // A record that is not there (or no longer) is told as such; other failures can be read again.
  const gone = therapie.isError && parseAppError(therapie.error)?.type === 'NotFound';
  if (gone || (!therapie.isError && !therapie.isPending))
    return <NotLoaded back={routeTo('THERAPIEN')} text="Therapie konnte nicht geladen werden." />;
  return (
    <Stack gap="md">
      <BackButton to={routeTo('THERAPIEN')} />
      <QueryView query={therapie} loadingText="Therapie wird geladen...">
        {null}
      </QueryView>
    </Stack>
  );
}

const dimmed = (text: string) => (
  <Text c="dimmed" size="sm">
    {text}
  </Text>
);

function TherapieDetail({ therapie: t }: { therapie: Therapie }) {
  const navigate = useNavigate();
  const sitzungen = useSitzungenByTherapie(t.id);
  const update = useUpdateTherapie();
  const {
    edit,
    change,
    field: editable,
  } = useInPlaceEdit<TherapieEdit, { therapie: NewTherapie }>(
    (name) => openTherapieEdit(t, name),
    (e) => therapieEditRecord(t, e),
    (record, handlers) => update.mutate({ id: t.id, therapie: record.therapie }, handlers),
    update.isPending,
  );
  const field = (name: TherapieEditField, caption: string) => ({ caption, ...editable(name, `${caption} bearbeiten`) });
  const [deleting, setDeleting] = useState(false);
  const summary = useTherapieDeletionSummary(deleting ? t.id : 0);
  const remove = useDeleteTherapie();
  const progress = therapieProgress(t);

  const confirmDelete = () =>
    remove.mutate(t.id, {
      onSuccess: () => {
        notifySuccess('Therapie gelöscht', 'Die Therapie wurde erfolgreich gelöscht.');
        setDeleting(false);
        navigate(routeTo('THERAPIEN'));
      },
      onError: () => notifyFailure('Fehler', 'Therapie konnte nicht gelöscht werden.'),
    });

  return (
    <Stack gap="md">
      <BackButton to={routeTo('THERAPIEN')} />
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
        <Button variant="light" color="red" leftSection={<IconTrash size={16} />} onClick={() => setDeleting(true)}>
          Löschen
        </Button>
      </Group>

      <SimpleGrid cols={{ base: 1, md: 2 }}>
        <Card withBorder padding="lg">
          <Stack gap="md">
            <Title order={4}>Details</Title>
            <EditableField
              {...field('startDatum', 'Startdatum')}
              editor={
                edit?.field === 'startDatum' && (
                  <DateField aria-label="Startdatum" value={edit.startDatum} onChange={(v) => change({ startDatum: v })} />
                )
              }
            >
              <Text fw={500}>{formatDate(t.startDatum)}</Text>
            </EditableField>
            <EditableField
              {...field('status', 'Status')}
              editor={
                edit?.field === 'status' && (
                  <Group gap="xs" align="flex-end" wrap="nowrap">
                    <Select
                      w={150}
                      aria-label="Status"
                      data={THERAPIE_STATUS_OPTIONS}
                      value={edit.status}
                      allowDeselect={false}
                      onChange={(v) => v && change({ status: v })}
                    />
                    {edit.status === 'beendet' && (
                      <DateField label="Enddatum" minDate={t.startDatum} value={edit.endDatum} onChange={(v) => change({ endDatum: v })} />
                    )}
                  </Group>
                )
              }
            >
              <StatusBadge kind="therapie" value={t.status} />
              {t.endDatum && <Text size="sm">(bis {formatDate(t.endDatum)})</Text>}
            </EditableField>
            <EditableField
              {...field('diagnoseIcd10', 'Diagnose (ICD-10)')}
              editor={
                edit?.field === 'diagnoseIcd10' && (
                  <CheckedTextField
                    w={120}
                    placeholder="z.B. F32.1"
                    aria-label="Diagnose (ICD-10)"
                    check={validIcd10}
                    value={edit.diagnoseIcd10}
                    onChange={(v) => change({ diagnoseIcd10: v })}
                  />
                )
              }
            >
              {t.diagnoseIcd10 ? (
                <Badge variant="outline" color="gray">
                  {t.diagnoseIcd10}
                </Badge>
              ) : (
                dimmed('Nicht angegeben')
              )}
            </EditableField>
            <EditableField
              {...field('notizen', 'Notizen')}
              editor={
                edit?.field === 'notizen' && (
                  <Textarea
                    style={{ flex: 1 }}
                    autosize
                    minRows={2}
                    placeholder="Zusätzliche Notizen..."
                    aria-label="Notizen"
                    value={edit.notizen}
                    onChange={(e) => change({ notizen: e.currentTarget.value })}
                  />
                )
              }
            >
              {t.notizen ? (
                <Text size="sm" style={{ whiteSpace: 'pre-wrap' }}>
                  {t.notizen}
                </Text>
              ) : (
                dimmed('Keine Notizen')
              )}
            </EditableField>
          </Stack>
        </Card>
        <Card withBorder padding="lg">
          <Stack gap="md">
            <Title order={4}>Sitzungsfortschritt</Title>
            <EditableField
              {...field('geplanteSitzungen', 'Geplante Sitzungen')}
              editor={
                edit?.field === 'geplanteSitzungen' && (
                  <NumberField
                    w={100}
                    placeholder="z.B. 25"
                    aria-label="Geplante Sitzungen"
                    value={edit.geplanteSitzungen}
                    onChange={(v) => change({ geplanteSitzungen: v })}
                  />
                )
              }
            >
              {t.geplanteSitzungen ? <Text fw={500}>{t.geplanteSitzungen}</Text> : dimmed('Nicht festgelegt')}
            </EditableField>
            {t.geplanteSitzungen ? (
              <Stack gap="xs">
                <Group justify="space-between">
                  <Text size="sm">Verwendet / Geplant</Text>
                  <Text fw={600} c={progress.nearLimit ? 'orange' : undefined} data-testid="sitzungen-verwendet">
                    {t.verwendeteSitzungen} / {t.geplanteSitzungen}
                  </Text>
                </Group>
                <SessionProgress
                  size="lg"
                  used={t.verwendeteSitzungen}
                  planned={t.geplanteSitzungen ?? 0}
                  color={progress.nearLimit ? 'orange' : 'teal'}
                />
                {progress.nearLimit && (
                  <Text size="sm" c="orange">
                    Das Sitzungskontingent ist fast aufgebraucht.
                  </Text>
                )}
              </Stack>
            ) : (
              dimmed('Legen Sie geplante Sitzungen fest, um den Fortschritt zu verfolgen.')
            )}
          </Stack>
        </Card>
      </SimpleGrid>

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
    </Stack>
  );
}
