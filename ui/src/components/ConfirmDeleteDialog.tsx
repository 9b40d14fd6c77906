import { Alert, Button, Group, List, Modal, Stack, Text } from '@mantine/core';
import { IconAlertTriangle } from '@tabler/icons-react';

export interface DeletionSummary {
  therapienCount?: number;
  sitzungenCount?: number;
  rechnungenCount?: number;
  rechnungenVersendetCount?: number;
  dokumenteCount?: number;
  termineCount?: number;
}

export interface ConfirmDeleteDialogProps {
  opened: boolean;
  onClose: () => void;
  onConfirm: () => void;
  title: string;
  message: string;
  itemName?: string;
  summary?: DeletionSummary | null;
  busy?: boolean;
  /** Why the item cannot be deleted: shown instead of the warnings, and nothing can be confirmed. */
  refusal?: string;
}

/** The lines of "Folgende Daten werden ebenfalls gelöscht:", positive counts only. */
export function deletionLines(summary: DeletionSummary | null | undefined): string[] {
  if (!summary) return [];
  const items: Array<[number | undefined, string]> = [
    [summary.therapienCount, 'Therapie(n)'],
    [summary.sitzungenCount, 'Sitzung(en)'],
    [summary.rechnungenCount, 'Rechnung(en)'],
    [summary.dokumenteCount, 'Dokument(e)'],
    [summary.termineCount, 'Termin(e)'],
  ];
  return items.filter(([n]) => (n ?? 0) > 0).map(([n, label]) => `${n} ${label}`);
}

// Only asks: the screen's confirm action deletes, reports and closes.
export function ConfirmDeleteDialog({
  opened,
  onClose,
  onConfirm,
  title,
  message,
  itemName,
  summary,
  busy = false,
  refusal,
}: ConfirmDeleteDialogProps) {
  const lines = deletionLines(summary);
  const issued = summary?.rechnungenVersendetCount ?? 0;
  return (
    <Modal opened={opened} onClose={onClose} title={title} centered>
      <Stack gap="md">
        <Text size="sm">{message}</Text>
        {itemName && <Text fw={700}>"{itemName}"</Text>}
        {refusal && (
          <Alert color="red" icon={<IconAlertTriangle size={16} />} data-testid="delete-refusal">
            <Text size="sm">{refusal}</Text>
          </Alert>
        )}
        {!refusal && lines.length > 0 && (
          <Alert color="orange" icon={<IconAlertTriangle size={16} />}>
            <Text size="sm">Folgende Daten werden ebenfalls gelöscht:</Text>
            <List size="sm">
              {lines.map((line) => (
                <List.Item key={line}>{line}</List.Item>
              ))}
            </List>
          </Alert>
        )}
        {!refusal && issued > 0 && (
          <Alert color="red" icon={<IconAlertTriangle size={16} />}>
            <Text size="sm">
              <b>Achtung:</b> {issued} bereits ausgestellte Rechnung(en) werden gelöscht. Dies kann steuerrechtliche Konsequenzen haben!
            </Text>
          </Alert>
        )}
        <Group justify="flex-end">
          <Button variant="default" onClick={onClose} disabled={busy}>
            Abbrechen
          </Button>
          <Button color="red" onClick={onConfirm} loading={busy} disabled={!!refusal}>
            Löschen
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}
