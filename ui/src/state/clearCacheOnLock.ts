import type { QueryClient } from '@tanstack/react-query';
import type { StoreApi } from 'zustand';

import type { AppState } from './appStore';

// Patient data must not outlive the unlocked database in the page's memory: every
// way of locking (the sidebar, the auto-lock, a restore) ends in the flag falling,
// so the cache is emptied right there. Returns the unsubscribe function.
export function clearCacheOnLock(store: StoreApi<AppState>, client: QueryClient): () => void {
  return store.subscribe((state, previous) => {
    if (previous.isDatabaseUnlocked && !state.isDatabaseUnlocked) {
      void client.cancelQueries();
      client.clear();
    }
  });
}
