import { Text } from '@mantine/core';

export function PraxisTab() {
  return <Text c="dimmed">Diese Ansicht folgt.</Text>;
}
