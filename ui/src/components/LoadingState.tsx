import { Loader, Stack, Text } from '@mantine/core';

export function LoadingState({ text = 'Laden...' }: { text?: string }) {
  return (
    <Stack align="center" gap="sm" py="xl">
      <Loader size="lg" color="teal" />
      <Text size="sm" c="dimmed">
        {text}
      </Text>
    </Stack>
  );
}
