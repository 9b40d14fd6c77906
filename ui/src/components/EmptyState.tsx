import { Button, Stack, Text, ThemeIcon } from '@mantine/core';
import { IconInbox, IconPlus } from '@tabler/icons-react';
import type { ReactNode } from 'react';

export interface EmptyStateProps {
  title?: string;
  description?: string;
  icon?: ReactNode;
  actionLabel?: string;
  onAction?: () => void;
}

export function EmptyState({
  title = 'Keine Daten',
  description = 'Es sind noch keine Einträge vorhanden.',
  icon,
  actionLabel,
  onAction,
}: EmptyStateProps) {
  return (
    <Stack align="center" gap="sm" py="xl">
      <ThemeIcon size={60} radius="xl" variant="light" color="gray">
        {icon ?? <IconInbox size={30} />}
      </ThemeIcon>
      <Text size="lg" c="dimmed" fw={500}>
        {title}
      </Text>
      <Text size="sm" c="dimmed" ta="center" maw={300}>
        {description}
      </Text>
      {actionLabel && onAction && (
        <Button leftSection={<IconPlus size={16} />} onClick={onAction}>
          {actionLabel}
        </Button>
      )}
    </Stack>
  );
}
