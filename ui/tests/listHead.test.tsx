// The head of the list screens: its count line never shows a count before the
// list has arrived, and keeps or leaves its place as the screen asks.
import { MantineProvider } from '@mantine/core';
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import { ListHead, type ListHeadProps } from '../src/components/ListHead';

afterEach(cleanup);

const show = (props: ListHeadProps) =>
  render(
    <MantineProvider>
      <ListHead countTestId="count" {...props} />
    </MantineProvider>,
  );

describe('list head', () => {
  it.each([
    ['a blank line while loading', {}, '\u00a0'],
    ['the count once loaded', { count: '0 Patienten' }, '0 Patienten'],
    ['no line while loading where the screen hides it', { hideCountWhileLoading: true }, null],
    ['the count once loaded where the screen hides it while loading', { hideCountWhileLoading: true, count: '2 Sitzungen' }, '2 Sitzungen'],
  ])('shows %s', (_, props: Partial<ListHeadProps>, line) => {
    show({ title: 'Liste', ...props });
    expect(screen.getByRole('heading', { level: 2, name: 'Liste' })).toBeTruthy();
    expect(screen.queryByTestId('count')?.textContent ?? null).toBe(line);
  });

  it('shows the action button only with both label and handler', () => {
    let clicked = 0;
    show({ title: 'Liste', actionLabel: 'Neuer Eintrag', onAction: () => clicked++ });
    screen.getByRole('button', { name: 'Neuer Eintrag' }).click();
    expect(clicked).toBe(1);
    cleanup();
    show({ title: 'Liste', actionLabel: 'Neuer Eintrag' });
    expect(screen.queryByRole('button')).toBeNull();
  });
});
