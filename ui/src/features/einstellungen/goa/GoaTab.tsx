import { Text } from '@mantine/core';

export function GoaTab() {
  return <Text c="dimmed">Diese Ansicht folgt.</Text>;
}
