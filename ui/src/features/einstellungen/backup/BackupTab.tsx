import { Alert, Badge, Button, Card, Group, Modal, PasswordInput, Stack, Table, Text, Title } from '@mantine/core';
import { IconDownload, IconInfoCircle } from '@tabler/icons-react';
import { useState } from 'react';

import { useCreateBackup, useRestoreBackup } from '../../../api/mutations';
import { useBackups, useRestoredNumbers } from '../../../api/queries';
import type { BackupInfo, RestoredInvoiceNumbers } from '../../../api/types';
import { QueryView } from '../../../components/QueryView';
import { isRecoveryCode } from '../../../api/recoveryCode';
import { formatDate } from '../../../lib/format';
import { notifyError, notifySuccess } from '../../../lib/notify';
import { formatBackupSize } from './backupSize';

// The copy a restore keeps of the data it replaced: restoring it undoes that restore.
const SAFETY_PREFIX = 'velmoran-prerestore-';

/**
 * The backup chosen for a restore and the password valid when it was made, or its recovery
 * code: the archive is opened with it before anything is replaced. After a restore with the
 * code the gate leads straight to a new password with it.
 */
function useRestore() {
  const restore = useRestoreBackup();
  const [chosen, setChosen] = useState<BackupInfo | null>(null);
  const [password, setPassword] = useState('');
  const choose = (b: BackupInfo | null) => {
    setChosen(b);
    setPassword('');
  };
  const run = () => {
    if (!chosen || password === '') return;
    // Through the promise: a successful restore locks the page, which unmounts this
    // tab before per-call callbacks would run, and the message must still show.
    // A refused archive or password keeps the dialog open for another try.
    const withCode = isRecoveryCode(password);
    restore.mutateAsync({ backupPath: chosen.path, password }).then(() => {
      choose(null);
      notifySuccess(
        'Backup wiederhergestellt',
        withCode
          ? 'Die Datenbank wurde wiederhergestellt. Legen Sie jetzt mit dem Wiederherstellungscode ein neues Passwort fest.'
          : 'Die Datenbank wurde wiederhergestellt. Sie werden zur Anmeldung weitergeleitet.',
      );
    }, notifyError);
  };
  return { chosen, choose, password, setPassword, run, pending: restore.isPending };
}

export function BackupTab() {
  const backups = useBackups();
  const create = useCreateBackup();
  const restore = useRestore();

  const onCreate = () =>
    create.mutate(undefined, {
      onSuccess: (info) => notifySuccess('Backup erstellt', `Backup wurde gespeichert: ${info.filename}`),
      onError: notifyError,
    });

  const list = backups.data ?? [];

  return (
    <Card withBorder padding="lg">
      <Stack gap="md">
        <Group justify="space-between">
          <Title order={4}>Datensicherung</Title>
          <Button leftSection={<IconDownload size={16} />} loading={create.isPending} onClick={onCreate}>
            Backup erstellen
          </Button>
        </Group>
        <Alert color="blue" icon={<IconInfoCircle size={18} />}>
          Backups werden automatisch im Programmverzeichnis gespeichert. Regelmäßige Datensicherungen werden empfohlen.
        </Alert>
        <QueryView
          query={backups}
          loadingText="Backups werden geladen..."
          isEmpty={list.length === 0}
          empty={<Text c="dimmed">Keine Backups vorhanden</Text>}
        >
          {() => <BackupTable backups={list} onChoose={restore.choose} />}
        </QueryView>
        <RestoredNumbersList />
      </Stack>
      <RestoreDialog restore={restore} />
    </Card>
  );
}

/** What each restore found about invoice numbers, kept in the store after the user confirmed it. */
function RestoredNumbersList() {
  const restores = useRestoredNumbers();
  const found = (restores.data ?? []).filter((r) => r.missing_numbers.length > 0 || r.numbers_unknown);
  return (
    <Stack gap="xs">
      <Title order={5}>Fehlende Rechnungsnummern nach Wiederherstellungen</Title>
      <QueryView
        query={restores}
        loadingText="Wiederherstellungen werden geladen..."
        isEmpty={found.length === 0}
        empty={<Text c="dimmed">Keine Wiederherstellung hat Rechnungsnummern vermisst</Text>}
      >
        {() => (
          <Table aria-label="Fehlende Rechnungsnummern nach Wiederherstellungen">
            <Table.Thead>
              <Table.Tr>
                <Table.Th>Wiederhergestellt am</Table.Th>
                <Table.Th>Fehlende Rechnungsnummern</Table.Th>
              </Table.Tr>
            </Table.Thead>
            <Table.Tbody>
              {found.map((r: RestoredInvoiceNumbers) => (
                <Table.Tr key={r.restored_at + r.missing_numbers.join(',')}>
                  <Table.Td>{formatDate(r.restored_at)}</Table.Td>
                  <Table.Td>
                    {r.missing_numbers.join(', ')}
                    {r.numbers_unknown && (
                      <Text size="sm" c="orange">
                        Die Nummern der ersetzten Datenbank sind unbekannt.
                      </Text>
                    )}
                  </Table.Td>
                </Table.Tr>
              ))}
            </Table.Tbody>
          </Table>
        )}
      </QueryView>
    </Stack>
  );
}

function BackupTable({ backups, onChoose }: { backups: BackupInfo[]; onChoose: (b: BackupInfo) => void }) {
  return (
    <Table striped highlightOnHover>
      <Table.Thead>
        <Table.Tr>
          <Table.Th>Dateiname</Table.Th>
          <Table.Th>Größe</Table.Th>
          <Table.Th>Erstellt am</Table.Th>
          <Table.Th>Aktionen</Table.Th>
        </Table.Tr>
      </Table.Thead>
      <Table.Tbody>
        {backups.map((b) => (
          <Table.Tr key={b.path}>
            <Table.Td>
              {b.filename}
              {b.filename.startsWith(SAFETY_PREFIX) && (
                <Badge ml="xs" color="gray" variant="light" title="Stand vor einer Wiederherstellung">
                  Sicherheitskopie
                </Badge>
              )}
            </Table.Td>
            <Table.Td>{formatBackupSize(b.size_bytes)}</Table.Td>
            <Table.Td>{formatDate(b.created_at)}</Table.Td>
            <Table.Td>
              <Button size="xs" variant="light" color="orange" onClick={() => onChoose(b)}>
                Wiederherstellen
              </Button>
            </Table.Td>
          </Table.Tr>
        ))}
      </Table.Tbody>
    </Table>
  );
}

function RestoreDialog({ restore }: { restore: ReturnType<typeof useRestore> }) {
  const { chosen, choose, password, setPassword, run, pending } = restore;
  return (
    <Modal opened={chosen !== null} onClose={() => !pending && choose(null)} title="Backup wiederherstellen" centered>
      <Stack gap="md">
        <Alert color="orange" icon={<IconInfoCircle size={18} />}>
          Nach der Wiederherstellung müssen Sie sich mit dem zum Backupzeitpunkt gültigen Passwort erneut anmelden. Alle aktuellen Daten
          werden durch das Backup ersetzt. Mit dem Wiederherstellungscode der Sicherung legen Sie stattdessen gleich ein neues Passwort
          fest.
        </Alert>
        {chosen && <Text size="sm">{chosen.filename}</Text>}
        <PasswordInput
          label="Passwort oder Wiederherstellungscode der Sicherung"
          description="Das Passwort, das galt, als die Sicherung erstellt wurde, oder ihr Wiederherstellungscode (XXXX-XXXX-XXXX-XXXX)"
          value={password}
          onChange={(e) => setPassword(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') run();
          }}
          disabled={pending}
          autoComplete="off"
          data-autofocus
        />
        <Group justify="flex-end">
          <Button variant="default" onClick={() => choose(null)} disabled={pending}>
            Abbrechen
          </Button>
          <Button color="orange" loading={pending} disabled={password === ''} onClick={run}>
            Wiederherstellen
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}
