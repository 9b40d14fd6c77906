import type { QueryKey } from '@tanstack/react-query';

/** Whether invalidating `prefix` marks the read under `key` (the cache's partial match). */
export function startsWith(key: QueryKey, prefix: QueryKey): boolean {
  return prefix.length <= key.length && prefix.every((p, i) => JSON.stringify(p) === JSON.stringify(key[i]));
}
