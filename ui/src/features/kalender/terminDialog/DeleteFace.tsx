import { Alert, Button, Group, Stack } from '@mantine/core';
import { IconInfoCircle } from '@tabler/icons-react';

interface DeleteFaceProps {
  working: boolean;
  /** Back to the appointment form. */
  onBack: () => void;
  onConfirm: () => void;
}

export function DeleteFace({ working, onBack, onConfirm }: DeleteFaceProps) {
  return (
    <Stack gap="md">
      <Alert color="red" icon={<IconInfoCircle size={18} />}>
        Möchten Sie diesen Termin wirklich löschen? Diese Aktion kann nicht rückgängig gemacht werden.
      </Alert>
      <Group justify="flex-end" className="dialog-actions">
        <Button variant="default" onClick={onBack}>
          Abbrechen
        </Button>
        <Button color="red" loading={working} onClick={onConfirm}>
          Löschen
        </Button>
      </Group>
    </Stack>
  );
}
