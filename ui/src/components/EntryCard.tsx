import { Card, Group } from '@mantine/core';
import type { ReactNode } from 'react';

export interface EntryCardProps {
  /** Opens the entry on a click anywhere on the card. */
  onOpen?: () => void;
  /** What stands at the right: amounts, the card's menu. */
  aside?: ReactNode;
  testId: string;
  children: ReactNode;
}

/** The frame of one entry in a list (a patient, therapy, session, invoice or letter). */
export function EntryCard({ onOpen, aside, testId, children }: EntryCardProps) {
  return (
    <Card withBorder padding="md" style={onOpen ? { cursor: 'pointer' } : undefined} onClick={onOpen} data-testid={testId}>
      {aside ? (
        <Group justify="space-between" wrap="nowrap" align="flex-start">
          {children}
          {aside}
        </Group>
      ) : (
        children
      )}
    </Card>
  );
}
