import { Text } from '@mantine/core';

export function SecurityTab() {
  return <Text c="dimmed">Diese Ansicht folgt.</Text>;
}
