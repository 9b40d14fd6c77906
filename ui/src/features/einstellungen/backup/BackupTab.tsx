import { Text } from '@mantine/core';

export function BackupTab() {
  return <Text c="dimmed">Diese Ansicht folgt.</Text>;
}
