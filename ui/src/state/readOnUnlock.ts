import type { StoreApi } from 'zustand';

import type { AppState } from './appStore';

// The first screen's reads are sent the moment the database opens, in the same turn
// as the flag rising and before the page mounts the shell: the host reads while the
// page renders, and the screen finds them in the cache under its own keys.
// Returns the unsubscribe function.
export function readOnUnlock(store: StoreApi<AppState>, read: () => void): () => void {
  return store.subscribe((state, previous) => {
    if (!previous.isDatabaseUnlocked && state.isDatabaseUnlocked) read();
  });
}
