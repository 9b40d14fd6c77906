import { Alert, Box, Button, Card, Code, Group, Paper, Progress, Stack, Text, Title } from '@mantine/core';
import { notifications } from '@mantine/notifications';
import { IconCheck, IconDownload, IconRefresh } from '@tabler/icons-react';
import { useEffect, useState } from 'react';

import { checkForUpdate, downloadAndInstall, restartApp, type UpdateInfo } from '../../../api/updater';
import { appVersion } from '../../../lib/appInfo';
import { notifyFailure, notifySuccess } from '../../../lib/notify';
import { advanceProgress, NO_PROGRESS, type DownloadProgress } from './downloadProgress';

export const RESTART_DELAY_MS = 2000;

function useAppVersion() {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    appVersion().then(
      (v) => live && setVersion(v),
      (err: unknown) => console.error('Failed to get version:', err),
    );
    return () => {
      live = false;
    };
  }, []);
  return version;
}

/** The update found by the last check, and its download and install, which ends in a restart. */
function useUpdate() {
  const [checking, setChecking] = useState(false);
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  const [installing, setInstalling] = useState(false);
  const [progress, setProgress] = useState<DownloadProgress>(NO_PROGRESS);

  const check = async () => {
    setChecking(true);
    try {
      const found = await checkForUpdate();
      if (found) {
        setUpdate(found);
        notifications.show({
          title: 'Update verfügbar',
          message: `Version ${found.version} ist verfügbar!`,
          color: 'blue',
          icon: <IconDownload size={18} />,
        });
      } else {
        notifySuccess('Keine Updates', 'Sie verwenden bereits die neueste Version.');
      }
    } catch (err) {
      console.error('Update check failed:', err);
      notifyFailure('Fehler', 'Überprüfung auf Updates fehlgeschlagen.');
    } finally {
      setChecking(false);
    }
  };

  const install = async () => {
    if (!update) return;
    setInstalling(true);
    setProgress(NO_PROGRESS);
    try {
      await downloadAndInstall(update, (e) => setProgress((p) => advanceProgress(p, e)));
    } catch (err) {
      console.error('Update installation failed:', err);
      notifyFailure('Fehler', 'Installation des Updates fehlgeschlagen.');
      setInstalling(false);
      return;
    }
    setProgress((p) => ({ ...p, percent: 100 }));
    notifications.show({
      title: 'Update installiert',
      message: 'Die Anwendung wird neu gestartet...',
      color: 'green',
      icon: <IconCheck size={18} />,
      autoClose: RESTART_DELAY_MS,
    });
    // Not tied to this tab: leaving the settings must not keep the installed
    // version from starting. A refused restart leaves the program running.
    setTimeout(() => {
      restartApp().catch((err: unknown) => console.error('Restart failed:', err));
    }, RESTART_DELAY_MS);
  };

  return { checking, update, installing, progress, check, install };
}

export function UpdatesTab() {
  const version = useAppVersion();
  const { checking, update, installing, progress, check, install } = useUpdate();

  return (
    <Card withBorder padding="lg">
      <Stack gap="md">
        <Title order={4}>Software-Updates</Title>
        <Paper bg="gray.0" p="md" radius="md">
          <Group justify="space-between">
            <div>
              <Text size="sm" c="dimmed">
                Aktuelle Version
              </Text>
              <Code fz="md" data-testid="app-version">
                {version ?? 'Wird geladen...'}
              </Code>
            </div>
            <Button leftSection={<IconRefresh size={16} />} loading={checking} onClick={() => void check()}>
              Auf Updates prüfen
            </Button>
          </Group>
        </Paper>
        {update && <UpdateOffer update={update} installing={installing} percent={progress.percent} onInstall={() => void install()} />}
        <Text size="sm" c="dimmed">
          Überprüfen Sie regelmäßig, ob neue Versionen von Velmoran verfügbar sind. Updates enthalten oft wichtige Fehlerbehebungen und neue
          Funktionen.
        </Text>
      </Stack>
    </Card>
  );
}

/** The update found: its release notes, and its install with the download's progress. */
function UpdateOffer({
  update,
  installing,
  percent,
  onInstall,
}: {
  update: UpdateInfo;
  installing: boolean;
  percent: number;
  onInstall: () => void;
}) {
  return (
    <Alert color="blue" title={`Update verfügbar: Version ${update.version}`}>
      <Stack gap="sm">
        {update.body && (
          <Box bg="white" p="sm" style={{ borderRadius: 4 }}>
            <Text size="sm" fw={600}>
              Release Notes:
            </Text>
            <Text size="sm" style={{ whiteSpace: 'pre-wrap' }} data-testid="release-notes">
              {update.body}
            </Text>
          </Box>
        )}
        {installing && (
          <Stack gap={4}>
            <Progress value={percent} animated striped aria-label="Download" />
            <Text size="sm">Herunterladen: {percent}%</Text>
          </Stack>
        )}
        <Group>
          <Button leftSection={<IconDownload size={16} />} loading={installing} disabled={installing} onClick={onInstall}>
            {installing ? 'Update wird installiert...' : 'Jetzt installieren'}
          </Button>
        </Group>
      </Stack>
    </Alert>
  );
}
