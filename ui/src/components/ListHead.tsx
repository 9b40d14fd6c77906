import { Button, Group, Text, Title } from '@mantine/core';
import { IconPlus } from '@tabler/icons-react';

export interface ListHeadProps {
  title: string;
  /** The dimmed line under the title; undefined until the list has arrived. */
  count?: string;
  /** Leaves the count line out until the count is known, instead of holding its place with a blank. */
  hideCountWhileLoading?: boolean;
  countTestId?: string;
  /** The button at the top right. */
  actionLabel?: string;
  onAction?: () => void;
}

/** The head of a list screen: title, count line and, where the list has one, its "new" button. */
export function ListHead({ title, count, hideCountWhileLoading, countTestId, actionLabel, onAction }: ListHeadProps) {
  const heading = (
    <div>
      <Title order={2}>{title}</Title>
      {(count !== undefined || !hideCountWhileLoading) && (
        <Text c="dimmed" size="sm" data-testid={countTestId}>
          {/* The blank keeps the line's height, so the page does not jump when the count arrives. */}
          {count ?? '\u00a0'}
        </Text>
      )}
    </div>
  );
  if (!actionLabel || !onAction) return heading;
  return (
    <Group justify="space-between">
      {heading}
      <Button leftSection={<IconPlus size={16} />} onClick={onAction}>
        {actionLabel}
      </Button>
    </Group>
  );
}
