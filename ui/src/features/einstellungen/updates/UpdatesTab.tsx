import { Text } from '@mantine/core';

export function UpdatesTab() {
  return <Text c="dimmed">Diese Ansicht folgt.</Text>;
}
