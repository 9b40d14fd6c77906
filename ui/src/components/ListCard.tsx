import { Button, Card, Group, Stack, Title } from '@mantine/core';
import { IconPlus } from '@tabler/icons-react';
import type { ReactNode } from 'react';

import { EmptyState } from './EmptyState';
import { LoadingState } from './LoadingState';
import { QueryView, type ReadState } from './QueryView';

export interface ListCardProps {
  title: ReactNode;
  /** The button at the top right, repeated in the empty state. */
  action: string;
  onAction: () => void;
  actionDisabled?: boolean;
  /** The read behind the entries: loading, failed (with "Erneut versuchen") or answered. */
  query?: ReadState;
  /** Without a read: whether the entries have arrived. */
  loaded?: boolean;
  loadingText: string;
  emptyTitle: string;
  emptyText: string;
  /** The entries; none (false, null or an empty list) shows the empty state. */
  children: ReactNode;
}

/** A titled list on a detail screen: loading, its failure, its entries, or the empty state. */
export function ListCard(props: ListCardProps) {
  const hasEntries = Array.isArray(props.children) ? props.children.length > 0 : !!props.children;
  const empty = (
    <EmptyState
      title={props.emptyTitle}
      description={props.emptyText}
      actionLabel={props.actionDisabled ? undefined : props.action}
      onAction={props.actionDisabled ? undefined : props.onAction}
    />
  );
  const entries = <Stack gap="sm">{props.children}</Stack>;
  return (
    <Card withBorder padding="lg">
      <Group justify="space-between" mb="md">
        <Title order={4}>{props.title}</Title>
        <Button size="xs" leftSection={<IconPlus size={14} />} onClick={props.onAction} disabled={props.actionDisabled}>
          {props.action}
        </Button>
      </Group>
      {props.query ? (
        <QueryView query={props.query} loadingText={props.loadingText} isEmpty={!hasEntries} empty={empty}>
          {entries}
        </QueryView>
      ) : !props.loaded ? (
        <LoadingState text={props.loadingText} />
      ) : hasEntries ? (
        entries
      ) : (
        empty
      )}
    </Card>
  );
}
