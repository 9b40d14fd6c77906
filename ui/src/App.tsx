import { AppShell, Group, Text, Title } from '@mantine/core';
import { useEffect, useState } from 'react';

import { appVersion } from './lib/appInfo';

type VersionState = { kind: 'loading' } | { kind: 'ready'; version: string } | { kind: 'failed' };

export function App() {
  const [version, setVersion] = useState<VersionState>({ kind: 'loading' });

  useEffect(() => {
    let active = true;
    appVersion()
      .then((v) => active && setVersion({ kind: 'ready', version: v }))
      .catch((e: unknown) => {
        console.error('plugin:app|version failed', e);
        if (active) setVersion({ kind: 'failed' });
      });
    return () => {
      active = false;
    };
  }, []);

  return (
    <AppShell header={{ height: 56 }} footer={{ height: 36 }} padding="md">
      <AppShell.Header>
        <Group h="100%" px="md" justify="space-between">
          <Title order={3} fw={400}>
            Velmoran
          </Title>
          <Text size="sm" c="dimmed">
            Praxisverwaltung
          </Text>
        </Group>
      </AppShell.Header>
      <AppShell.Main>
        <Title order={4} fw={300} data-testid="welcome">
          Willkommen bei Velmoran
        </Title>
      </AppShell.Main>
      <AppShell.Footer>
        <Group h="100%" px="md" justify="flex-end">
          <Text size="xs" c="dimmed">
            Version{' '}
            <span data-testid="app-version">
              {version.kind === 'ready' ? version.version : version.kind === 'loading' ? '…' : 'unbekannt'}
            </span>
          </Text>
        </Group>
      </AppShell.Footer>
    </AppShell>
  );
}
