import { Alert, Button, Center, Loader, Stack, Text } from '@mantine/core';
import { IconAlertTriangle, IconRefresh } from '@tabler/icons-react';
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';

import { useAppStore } from '../state/appStore';
import { DatabaseDialog } from './DatabaseDialog';
import { RestoredNumbersDialog } from './RestoredNumbersDialog';
import { takeCheck } from './firstCheck';

// Nothing of the application shows before the database is unlocked. The check
// runs at start and again every time the database turns locked.
// `whileLocked` runs once the password dialog shows: time to fetch what comes after it.
export function DatabaseGate({ children, whileLocked }: { children: ReactNode; whileLocked?: () => void }) {
  const unlocked = useAppStore((s) => s.isDatabaseUnlocked);
  const setDatabaseUnlocked = useAppStore((s) => s.setDatabaseUnlocked);
  const [checking, setChecking] = useState(true);
  const [isNewDatabase, setIsNewDatabase] = useState(false);
  const [checkError, setCheckError] = useState<string | undefined>();
  const run = useRef(0);

  const check = useCallback(async () => {
    const mine = ++run.current;
    setChecking(true);
    setCheckError(undefined);
    try {
      const { exists, unlocked } = await takeCheck();
      if (mine !== run.current) return;
      setIsNewDatabase(!exists);
      if (unlocked) setDatabaseUnlocked(true);
    } catch (e) {
      console.error('Database check failed:', e);
      if (mine === run.current) setCheckError(e instanceof Error ? e.message : 'Datenbankprüfung fehlgeschlagen');
    } finally {
      if (mine === run.current) setChecking(false);
    }
  }, [setDatabaseUnlocked]);

  useEffect(() => {
    if (!unlocked) void check();
  }, [unlocked, check]);

  const asking = !checking && checkError === undefined && !unlocked;
  useEffect(() => {
    if (asking) whileLocked?.();
  }, [asking, whileLocked]);

  if (checking) {
    return (
      <Center h="100vh">
        <Stack align="center" gap="md">
          <Loader size="lg" />
          <Text c="dimmed">Datenbank wird geprüft...</Text>
        </Stack>
      </Center>
    );
  }
  if (checkError !== undefined) {
    return (
      <Center h="100vh">
        <Stack maw={400} gap="md" align="center">
          <Alert color="red" variant="filled" icon={<IconAlertTriangle size={18} />} title="Datenbankfehler" w="100%">
            {checkError}
          </Alert>
          <Text size="sm" c="dimmed" ta="center">
            Bitte starten Sie die Anwendung neu. Falls das Problem weiterhin besteht, überprüfen Sie die Dateiberechtigungen oder
            kontaktieren Sie den Support.
          </Text>
          <Button leftSection={<IconRefresh size={16} />} onClick={() => void check()}>
            Erneut versuchen
          </Button>
        </Stack>
      </Center>
    );
  }
  if (unlocked)
    return (
      <>
        {children}
        <RestoredNumbersDialog />
      </>
    );
  return <DatabaseDialog isNewDatabase={isNewDatabase} />;
}
