import { Alert, Button, Group, Modal, ScrollArea, Stack, Text } from '@mantine/core';
import { IconAlertTriangle } from '@tabler/icons-react';
import { useState } from 'react';

import { backupApi } from '../api/client';
import { copyText } from '../lib/copyText';
import { notifyError, notifyFailure } from '../lib/notify';
import { useAppStore, type RestoredNumbers } from '../state/appStore';

export const RESTORED_NUMBERS_TITLE = 'Rechnungsnummern nach der Wiederherstellung';

/** The text "Kopieren" puts on the clipboard: one number a line, and the unknown numbers named. */
export function restoredNumbersText({ missing, unknown }: RestoredNumbers): string {
  const lines = [...missing];
  if (unknown) lines.push('Weitere vergebene Rechnungsnummern der ersetzten Datenbank sind unbekannt.');
  return lines.join('\n');
}

/**
 * After an unlock: the invoices the replaced database had issued that the restored backup lacks,
 * and whether a restore could not learn them. It stays until the user confirms it; the store keeps
 * it (Einstellungen → Backup lists it again), and until then every unlock shows it anew.
 */
export function RestoredNumbersDialog() {
  const numbers = useAppStore((s) => s.restoredNumbers);
  const setNumbers = useAppStore((s) => s.setRestoredNumbers);
  const [confirming, setConfirming] = useState(false);
  const [copied, setCopied] = useState(false);
  if (!numbers) return null;

  const copy = async () => {
    if (await copyText(restoredNumbersText(numbers))) setCopied(true);
    else notifyFailure('Kopieren nicht möglich', 'Bitte notieren Sie die Nummern von Hand.');
  };
  const confirm = async () => {
    setConfirming(true);
    try {
      await backupApi.confirmRestoredNumbers();
      setNumbers(null);
      setCopied(false);
    } catch (error) {
      notifyError(error);
    } finally {
      setConfirming(false);
    }
  };

  return (
    <Modal
      opened
      onClose={() => undefined}
      withCloseButton={false}
      closeOnClickOutside={false}
      closeOnEscape={false}
      title={RESTORED_NUMBERS_TITLE}
      centered
      size="lg"
    >
      <Stack gap="md">
        {numbers.missing.length > 0 && (
          <>
            <Text size="sm">
              Diese bereits ausgestellten Rechnungen sind in der wiederhergestellten Sicherung nicht enthalten. Sie sind in der
              Sicherheitskopie von vor der Wiederherstellung erhalten („Sicherheitskopie“ unter Einstellungen → Backup); ihre Nummern werden
              nicht erneut vergeben.
            </Text>
            <ScrollArea.Autosize mah={240} type="auto">
              <Stack gap={2} component="ul" style={{ listStyle: 'none', margin: 0, padding: 0 }} aria-label="Fehlende Rechnungsnummern">
                {numbers.missing.map((n) => (
                  <Text key={n} component="li" ff="monospace">
                    {n}
                  </Text>
                ))}
              </Stack>
            </ScrollArea.Autosize>
          </>
        )}
        {numbers.unknown && (
          <Alert color="orange" icon={<IconAlertTriangle size={18} />}>
            Die Rechnungsnummern, die die ersetzte Datenbank vergeben hatte, konnten nicht gelesen werden (sie ließ sich mit dem Passwort
            dieser Sicherung nicht öffnen). Welche Rechnungen in der Sicherung fehlen, ist daher unbekannt; sie sind in der Sicherheitskopie
            von vor der Wiederherstellung erhalten. Bitte prüfen Sie vor der nächsten Rechnung, welche Nummern bereits vergeben sind.
          </Alert>
        )}
        <Group justify="flex-end">
          <Button variant="default" onClick={() => void copy()}>
            {copied ? 'Kopiert' : 'Kopieren'}
          </Button>
          <Button onClick={() => void confirm()} loading={confirming} data-autofocus>
            Verstanden
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}
