import { Alert, Button, Card, Group, List, Paper, Stack, Text, Textarea, Title } from '@mantine/core';
import { IconFileZip, IconFolderOpen, IconInfoCircle, IconSend } from '@tabler/icons-react';
import { useState } from 'react';

import { diagnosticsApi, supportApi } from '../../../api/client';
import type { DiagnosticsResult, SupportTicketResult } from '../../../api/types';
import { revealItemInDir } from '../../../api/updater';
import { useOneChange } from '../../../api/oneAtATime';
import { useKeptState } from '../../../lib/form';
import { notifyExported, notifyFailure, notifySuccess } from '../../../lib/notify';
import { overlongText } from '../../../lib/textLimits';

function TicketPanel() {
  const [description, setDescription, { reset }] = useKeptState({ key: 'support-ticket', label: 'Support-Ticket' }, '');
  const send = useOneChange<SupportTicketResult, string>({ mutationFn: (d) => supportApi.submitTicket(d) });

  // A description beyond its limit is named under it, and nothing is sent.
  const tooLong = overlongText('submit_support_ticket', 'description', description.trim());
  const onSend = () => {
    const text = description.trim();
    if (!text) return notifyFailure('Fehler', 'Bitte beschreiben Sie Ihr Problem.');
    if (tooLong) return;
    send.mutate(text, {
      onSuccess: (result) => {
        reset('');
        notifySuccess('Ticket erstellt', result.message);
      },
      onError: () => notifyFailure('Fehler', 'Das Ticket konnte nicht erstellt werden. Bitte versuchen Sie es erneut.'),
    });
  };

  return (
    <Paper withBorder p="md">
      <Stack gap="sm">
        <div>
          <Title order={5}>Support-Ticket erstellen</Title>
          <Text size="sm" c="dimmed">
            Beschreiben Sie Ihr Problem
          </Text>
        </div>
        <Textarea
          aria-label="Problembeschreibung"
          minRows={4}
          autosize
          placeholder="Beschreiben Sie Ihr Problem so detailliert wie möglich..."
          value={description}
          onChange={(e) => setDescription(e.currentTarget.value)}
          error={tooLong}
          disabled={send.isPending}
        />
        <Alert color="blue" icon={<IconInfoCircle size={18} />}>
          <Text size="sm">Beim Erstellen des Tickets werden automatisch Diagnosedaten angehängt:</Text>
          <List size="sm">
            <List.Item>App-Version und Systeminformationen</List.Item>
            <List.Item>Aktuelle Log-Dateien</List.Item>
            <List.Item>Anonymisierte Statistiken</List.Item>
          </List>
          <Text size="sm" fw={700}>
            Es werden keine Patientendaten oder Passwörter übertragen.
          </Text>
        </Alert>
        <Group>
          <Button leftSection={<IconSend size={16} />} loading={send.isPending} onClick={onSend}>
            Ticket senden
          </Button>
        </Group>
      </Stack>
    </Paper>
  );
}

function DiagnosticsPanel() {
  const [last, setLast] = useState<Pick<DiagnosticsResult, 'filename' | 'path'> | null>(null);
  const exportPackage = useOneChange<DiagnosticsResult, void>({ mutationFn: () => diagnosticsApi.export() });

  const onExport = () =>
    exportPackage.mutate(undefined, {
      onSuccess: (r) => {
        setLast({ filename: r.filename, path: r.path });
        notifyExported('Diagnose-Paket erstellt', `Die Datei wurde gespeichert: ${r.filename}`);
      },
      onError: () => notifyFailure('Fehler', 'Das Diagnose-Paket konnte nicht erstellt werden.'),
    });

  const onReveal = () => {
    if (!last) return;
    revealItemInDir(last.path).catch(() => notifyFailure('Fehler', 'Der Ordner konnte nicht geöffnet werden.'));
  };

  return (
    <Paper withBorder p="md">
      <Stack gap="sm">
        <div>
          <Title order={5}>Diagnose-Paket manuell erstellen</Title>
          <Text size="sm" c="dimmed">
            Falls Sie das Paket selbst versenden möchten
          </Text>
        </div>
        <Group>
          <Button variant="light" leftSection={<IconFileZip size={16} />} loading={exportPackage.isPending} onClick={onExport}>
            Diagnose-Paket erstellen
          </Button>
          {last && (
            <Button variant="default" leftSection={<IconFolderOpen size={16} />} onClick={onReveal}>
              Ordner öffnen
            </Button>
          )}
        </Group>
        {last && (
          <Text size="sm" c="dimmed">
            Zuletzt erstellt: {last.filename}
          </Text>
        )}
      </Stack>
    </Paper>
  );
}

export function SupportTab() {
  return (
    <Card withBorder padding="lg">
      <Stack gap="md">
        <div>
          <Title order={4}>Support</Title>
          <Text size="sm" c="dimmed">
            Hilfe bei technischen Problemen
          </Text>
        </div>
        <TicketPanel />
        <DiagnosticsPanel />
      </Stack>
    </Card>
  );
}
