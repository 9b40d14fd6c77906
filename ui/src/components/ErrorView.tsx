import { Button, Stack, Text, ThemeIcon, Title } from '@mantine/core';
import { IconAlertTriangle } from '@tabler/icons-react';

export interface ErrorViewProps {
  title: string;
  message: string;
  /** The button's text and what it does: read again, reload the screen. */
  actionLabel: string;
  onAction: () => void;
  busy?: boolean;
}

/** A failure in place of the content, with the one way out. */
export function ErrorView({ title, message, actionLabel, onAction, busy = false }: ErrorViewProps) {
  return (
    <Stack align="center" gap="sm" py="xl" role="alert" data-testid="error-view">
      <ThemeIcon size={60} radius="xl" variant="light" color="red">
        <IconAlertTriangle size={30} />
      </ThemeIcon>
      <Title order={4}>{title}</Title>
      <Text size="sm" c="dimmed" ta="center" maw={420}>
        {message}
      </Text>
      <Button variant="light" onClick={onAction} loading={busy}>
        {actionLabel}
      </Button>
    </Stack>
  );
}
