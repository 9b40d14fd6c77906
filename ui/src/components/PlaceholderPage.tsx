import { Stack, Text, Title } from '@mantine/core';

/** Stands in for a screen that is still to come. */
export function PlaceholderPage({ title }: { title: string }) {
  return (
    <Stack gap="xs">
      <Title order={2}>{title}</Title>
      <Text c="dimmed">Diese Ansicht folgt.</Text>
    </Stack>
  );
}
