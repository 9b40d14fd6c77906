import { Group, Pagination, Stack, Text } from '@mantine/core';
import { useEffect, useState, type ReactNode } from 'react';

export const PAGE_SIZE = 50;

/** The page of `items` that a list shows; a list longer than one page is cut into pages. */
export function pageOf<T>(items: readonly T[], page: number, size = PAGE_SIZE) {
  const pages = Math.max(1, Math.ceil(items.length / size));
  const current = Math.min(Math.max(1, page), pages);
  return { pages, current, items: items.slice((current - 1) * size, current * size) };
}

export interface PagedListProps<T> {
  items: readonly T[];
  /** Back to the first page whenever this changes (a new search, another filter). */
  resetKey?: unknown;
  pageSize?: number;
  children: (item: T) => ReactNode;
}

/**
 * A long list shown one page at a time, so that thousands of entries render as
 * quickly as fifty; the page switch appears only when there is more than one page.
 */
export function PagedList<T>({ items, resetKey, pageSize = PAGE_SIZE, children }: PagedListProps<T>) {
  const [page, setPage] = useState(1);
  useEffect(() => setPage(1), [resetKey]);
  const shown = pageOf(items, page, pageSize);
  const first = (shown.current - 1) * pageSize + 1;
  return (
    <Stack gap="sm">
      {shown.items.map(children)}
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
