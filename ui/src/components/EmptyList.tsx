import { Card } from '@mantine/core';

import { EmptyState, type EmptyStateProps } from './EmptyState';

export interface EmptyListProps extends EmptyStateProps {
  /** Set while a search or filter narrows the list: shown instead, titled "Keine Treffer" unless it says otherwise. */
  noHits?: EmptyStateProps | false;
}

/** The card of a list screen that has nothing to show: no entries at all, or none that match. */
export function EmptyList({ noHits, ...none }: EmptyListProps) {
  return (
    <Card withBorder>
      <EmptyState {...(noHits ? { title: 'Keine Treffer', ...noHits } : none)} />
    </Card>
  );
}
