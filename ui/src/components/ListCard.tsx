import { Button, Card, Group, Stack, Title } from '@mantine/core';
import { IconPlus } from '@tabler/icons-react';
import type { ReactNode } from 'react';

import { EmptyState } from './EmptyState';
import { QueryView, type ReadState } from './QueryView';
import { LoadingState } from './LoadingState';

export interface ListCardProps {
  title: string;
  /** The button at the top right, repeated in the empty state. */
  action: string;
  onAction: () => void;
  loaded: boolean;
  /** The list's read: a failed read shows its error, never the empty state. */
  query?: ReadState;
  loadingText: string;
  emptyTitle: string;
  emptyText: string;
  /** The entries; none (false, null or an empty list) shows the empty state. */
  children: ReactNode;
}

/** A titled list on a detail screen: loading, its entries, or the empty state. */
export function ListCard(props: ListCardProps) {
  const hasEntries = Array.isArray(props.children) ? props.children.length > 0 : !!props.children;
  return (
    <Card withBorder padding="lg">
      <Group justify="space-between" mb="md">
        <Title order={4}>{props.title}</Title>
        <Button size="xs" leftSection={<IconPlus size={14} />} onClick={props.onAction}>
          {props.action}
        </Button>
      </Group>
      {props.query?.isError ? (
        <QueryView query={props.query}>{null}</QueryView>
      ) : !props.loaded ? (
        <LoadingState text={props.loadingText} />
      ) : hasEntries ? (
        <Stack gap="sm">{props.children}</Stack>
      ) : (
        <EmptyState title={props.emptyTitle} description={props.emptyText} actionLabel={props.action} onAction={props.onAction} />
      )}
    </Card>
  );
}
