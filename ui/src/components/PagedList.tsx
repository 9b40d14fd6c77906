import { Group, Pagination, Stack, Text } from '@mantine/core';
import { useState, type ReactNode } from 'react';

export const PAGE_SIZE = 50;

/** The page of `items` that a list shows; a list longer than one page is cut into pages. */
export function pageOf<T>(items: readonly T[], page: number, size = PAGE_SIZE) {
  const pages = Math.max(1, Math.ceil(items.length / size));
  const current = Math.min(Math.max(1, page), pages);
  return { pages, current, items: items.slice((current - 1) * size, current * size) };
}

/** The page (from 1) that holds the item at `index`; the first page for no item. */
export const pageHolding = (index: number | undefined, size = PAGE_SIZE) =>
  index !== undefined && index >= 0 ? Math.floor(index / size) + 1 : 1;

export interface PagedListProps<T> {
  items: readonly T[];
  /** Back to the first page whenever this changes (a new search, another filter). */
  resetKey?: unknown;
  pageSize?: number;
  /** The list opens on the page holding this item (a chosen entry stays in sight). */
  initialIndex?: number;
  /** Wraps the page's entries (a scrolling box), with the page switch beneath it. */
  frame?: (entries: ReactNode) => ReactNode;
  children: (item: T) => ReactNode;
}

/**
 * A long list shown one page at a time, so that thousands of entries render as
 * quickly as fifty; the page switch appears only when there is more than one page.
 */
export function PagedList<T>({ items, resetKey, pageSize = PAGE_SIZE, initialIndex, frame, children }: PagedListProps<T>) {
  const [page, setPage] = useState(() => pageHolding(initialIndex, pageSize));
  const [seenKey, setSeenKey] = useState(resetKey);
  // Reset during render rather than in an effect, so a new search paints its first page at once.
  if (!Object.is(seenKey, resetKey)) {
    setSeenKey(resetKey);
    setPage(1);
  }
  const shown = pageOf(items, page, pageSize);
  const first = (shown.current - 1) * pageSize + 1;
  const entries = shown.items.map(children);
  return (
    <Stack gap="sm">
      {frame ? frame(entries) : entries}
      {shown.pages > 1 && (
        <Group justify="space-between" data-testid="paged-list">
          <Text size="sm" c="dimmed">
            {first}–{first + shown.items.length - 1} von {items.length}
          </Text>
          <Pagination total={shown.pages} value={shown.current} onChange={setPage} size="sm" />
        </Group>
      )}
    </Stack>
  );
}
