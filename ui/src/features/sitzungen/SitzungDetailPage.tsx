import { Alert, Anchor, Badge, Button, Card, Group, Select, SimpleGrid, Stack, Text, Textarea, Title } from '@mantine/core';
import { IconFileText, IconHeartbeat, IconInfoCircle, IconReceipt, IconUser } from '@tabler/icons-react';
import { useState } from 'react';
import { useNavigate, useParams } from 'react-router';

import { useUpdateSitzung } from '../../api/mutations';
import { useGoaTarife, useSitzung, useSitzungRechnungInfo } from '../../api/queries';
import type { Sitzung } from '../../api/types';
import { BackButton, RecordState } from '../../components/BackButton';
import { EditableField } from '../../components/EditableField';
import { LoadingState } from '../../components/LoadingState';
import { SitzungStatusBadges, StatusBadge } from '../../components/StatusBadge';
import { formatDate, formatTime } from '../../lib/format';
import { goaChoices } from '../../lib/goa';
import { notifyFailure, notifySuccess } from '../../lib/notify';
import { parseRouteId, routeTo } from '../../routes';
import { useKept, useUnsavedWork } from '../../state/unsavedWork';

export function SitzungDetailPage() {
  const id = parseRouteId(useParams().id);
  const sitzung = useSitzung(Number.isNaN(id) ? 0 : id);
  if (sitzung.data) return <SitzungDetail sitzung={sitzung.data} />;
  return <RecordState id={id} read={sitzung} back={routeTo('SITZUNGEN')} noun="Sitzung" loadingText="Sitzung wird geladen..." />;
}

const caption = (text: string) => (
  <Text size="xs" c="dimmed">
    {text}
  </Text>
);

function SitzungDetail({ sitzung: s }: { sitzung: Sitzung }) {
  return (
    <Stack gap="md">
      <BackButton to={routeTo('SITZUNGEN')} />
      <SitzungHeader sitzung={s} />

      {s.istAbgerechnet && (
        <Alert color="blue" icon={<IconInfoCircle size={18} />} data-testid="abgerechnet-hinweis">
          Diese Sitzung wurde bereits abgerechnet und kann nicht mehr bearbeitet werden.
        </Alert>
      )}

      <SimpleGrid cols={{ base: 1, md: 2 }}>
        <DetailsCard sitzung={s} />
        <AbrechnungCard sitzungId={s.id} />
      </SimpleGrid>

      <DokumentationCard sitzung={s} />
    </Stack>
  );
}

function SitzungHeader({ sitzung: s }: { sitzung: Sitzung }) {
  const navigate = useNavigate();
  return (
    <Stack gap={4}>
      <Group gap="sm">
        <Title order={2}>Sitzung</Title>
        <Badge variant="light" color="blue" size="lg">
          {s.goaCode}
        </Badge>
        <SitzungStatusBadges datum={s.datum} istAbgerechnet={s.istAbgerechnet} dokumentation={s.dokumentation} />
      </Group>
      <Group gap="md">
        <Anchor c="dimmed" onClick={() => navigate(routeTo('PATIENT_DETAIL', s.patientId))}>
          <Group gap={4}>
            <IconUser size={16} />
            {s.patientName}
          </Group>
        </Anchor>
        <Anchor c="dimmed" onClick={() => navigate(routeTo('THERAPIE_DETAIL', s.therapieId))}>
          <Group gap={4}>
            <IconHeartbeat size={16} />
            Zur Therapie
          </Group>
        </Anchor>
      </Group>
    </Stack>
  );
}

/** The session's GOÄ code edited in place; an edit left unsaved is kept for the way back. */
function useGoaCodeEdit(s: Sitzung) {
  const update = useUpdateSitzung();
  const unsavedKey = `sitzung-goa:${s.id}`;
  const keptCode = useKept<string | null>(unsavedKey);
  const [code, setCode] = useState<string | null | undefined>(() => keptCode);
  const record = (goaCode: string) => ({
    id: s.id,
    sitzung: { terminId: s.terminId, therapieId: s.therapieId, dokumentation: s.dokumentation, goaCode },
  });
  useUnsavedWork(unsavedKey, 'GOÄ-Code der Sitzung', () => (code === undefined || code === s.goaCode ? null : { keep: () => code }));

  const save = () => {
    if (!code) return; // an emptied choice changes nothing
    const sent = code;
    update.mutate(record(code), {
      onSuccess: () => {
        notifySuccess('GOÄ-Code aktualisiert', 'Der GOÄ-Code wurde gespeichert.');
        // The answer comes after the re-read: a choice changed or opened afresh meanwhile stays open.
        setCode((c) => (c === sent ? undefined : c));
      },
      onError: () => notifyFailure('Fehler', 'GOÄ-Code konnte nicht gespeichert werden.'),
    });
  };
  return { code, setCode, editing: code !== undefined, saving: update.isPending, save };
}

function DetailsCard({ sitzung: s }: { sitzung: Sitzung }) {
  const tarife = useGoaTarife();
  const { code, setCode, editing, saving, save } = useGoaCodeEdit(s);
  const [dropdownOpen, setDropdownOpen] = useState(false);
  const codeBadge = (
    <Badge variant="light" color="blue">
      {s.goaCode}
    </Badge>
  );
  return (
    <Card withBorder padding="lg">
      <Stack gap="md">
        <Title order={4}>Details</Title>
        <div>
          {caption('Datum')}
          <Text fw={500}>{formatDate(s.datum)}</Text>
        </div>
        <div>
          {caption('Uhrzeit')}
          <Text>{formatTime(s.uhrzeit)} Uhr</Text>
        </div>
        {s.istAbgerechnet ? (
          <div>
            {caption('GOÄ-Code')}
            {codeBadge}
          </div>
        ) : (
          <EditableField
            caption="GOÄ-Code"
            label="GOÄ-Code bearbeiten"
            editing={editing}
            saving={saving}
            onEdit={() => setCode(s.goaCode)}
            onSave={save}
            onCancel={() => setCode(undefined)}
            editor={
              <Select
                w={280}
                searchable
                clearable
                autoFocus
                aria-label="GOÄ-Code"
                data={goaChoices(tarife.data)}
                value={code ?? null}
                onChange={(v) => setCode(v)}
                onDropdownOpen={() => setDropdownOpen(true)}
                onDropdownClose={() => setDropdownOpen(false)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter' && !dropdownOpen) save();
                }}
              />
            }
          >
            {codeBadge}
          </EditableField>
        )}
      </Stack>
    </Card>
  );
}

function AbrechnungCard({ sitzungId }: { sitzungId: Sitzung['id'] }) {
  const navigate = useNavigate();
  const info = useSitzungRechnungInfo(sitzungId);
  return (
    <Card withBorder padding="lg">
      <Stack gap="md">
        <Title order={4}>Abrechnung</Title>
        {info.data ? (
          <div>
            {caption('Rechnungsnummer')}
            <Group gap="sm">
              <Anchor fw={500} onClick={() => navigate(routeTo('RECHNUNG_DETAIL', info.data!.rechnungId))}>
                {info.data.rechnungsnummer}
              </Anchor>
              <StatusBadge kind="rechnung" value={info.data.status} />
            </Group>
          </div>
        ) : info.isLoading ? (
          <LoadingState />
        ) : info.isError ? (
          <Text size="sm" c="red">
            Abrechnungsstand konnte nicht geladen werden.
          </Text>
        ) : (
          <Group gap="xs">
            <IconReceipt size={18} color="var(--mantine-color-gray-6)" />
            <Text c="dimmed" size="sm">
              Noch nicht abgerechnet
            </Text>
          </Group>
        )}
      </Stack>
    </Card>
  );
}

function DokumentationCard({ sitzung: s }: { sitzung: Sitzung }) {
  const navigate = useNavigate();
  return (
    <Card withBorder padding="lg">
      <Group justify="space-between" mb="md">
        <Title order={4}>Dokumentation</Title>
        <Button
          variant="light"
          size="xs"
          leftSection={<IconFileText size={14} />}
          onClick={() => navigate(routeTo('SITZUNG_DOKUMENTATION', s.id))}
        >
          Dokumentieren
        </Button>
      </Group>
      {s.dokumentation ? (
        <Textarea
          readOnly
          autosize
          minRows={6}
          aria-label="Dokumentation"
          value={s.dokumentation}
          styles={{ input: { backgroundColor: 'var(--mantine-color-gray-0)' } }}
        />
      ) : (
        <Text c="dimmed" size="sm">
          Keine Dokumentation vorhanden
        </Text>
      )}
    </Card>
  );
}
