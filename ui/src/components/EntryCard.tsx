import { Card } from '@mantine/core';
import type { KeyboardEvent, ReactNode } from 'react';

export interface EntryCardProps {
  /** Opens the entry on a click anywhere on the card. */
  onOpen?: () => void;
  /** What stands at the right: amounts, the card's menu. */
  aside?: ReactNode;
  testId: string;
  children: ReactNode;
}

/**
 * What makes a clickable card or row usable from the keyboard: reachable with
 * Tab, opened with Enter or Space, and ringed on keyboard focus (class
 * "keyboard-card"). Keys pressed on a control inside (the card's menu) stay its own.
 */
export function openable(onOpen: (() => void) | undefined) {
  if (!onOpen) return {};
  return {
    tabIndex: 0,
    className: 'keyboard-card',
    onClick: onOpen,
    onKeyDown: (e: KeyboardEvent<HTMLElement>) => {
      if (e.target !== e.currentTarget || (e.key !== 'Enter' && e.key !== ' ')) return;
      e.preventDefault();
      onOpen();
    },
  };
}

/** The frame of one entry in a list (a patient, therapy, session, invoice or letter). */
export function EntryCard({ onOpen, aside, testId, children }: EntryCardProps) {
  return (
    <Card withBorder padding="md" style={onOpen ? { cursor: 'pointer' } : undefined} {...openable(onOpen)} data-testid={testId}>
      {aside ? (
        <div className="entry-row">
          {children}
          {aside}
        </div>
      ) : (
        children
      )}
    </Card>
  );
}
