import { Text } from '@mantine/core';

export function TemplatesTab() {
  return <Text c="dimmed">Diese Ansicht folgt.</Text>;
}
