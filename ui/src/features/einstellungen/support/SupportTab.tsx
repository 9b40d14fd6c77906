import { Text } from '@mantine/core';

export function SupportTab() {
  return <Text c="dimmed">Diese Ansicht folgt.</Text>;
}
