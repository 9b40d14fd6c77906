import type { StoreApi } from 'zustand';

import type { AppState } from './appStore';

// The first screen's reads are sent the moment the database opens, and the screen
// finds them in the cache under its own keys: after an unlock with the password
// before the flag rises (readBeforeOpening), otherwise in the same turn as the flag
// rising and before the page mounts the shell, so that the host reads while the page
// renders. Returns the unsubscribe function.
export function readOnUnlock(store: StoreApi<AppState>, read: () => Promise<unknown> | void): () => void {
  readFirst = read;
  const unsubscribe = store.subscribe((state, previous) => {
    if (!previous.isDatabaseUnlocked && state.isDatabaseUnlocked) {
      if (sentBeforeOpening) sentBeforeOpening = false;
      else void read();
    } else if (previous.isDatabaseUnlocked && !state.isDatabaseUnlocked) sentBeforeOpening = false;
  });
  return () => {
    unsubscribe();
    if (readFirst === read) readFirst = undefined;
    sentBeforeOpening = false;
  };
}

let readFirst: (() => Promise<unknown> | void) | undefined;
let sentBeforeOpening = false;

/** How long an unlock waits for the first screen's reads before it opens the application all the same. */
export const OPENING_WAIT_MS = 60;

/**
 * Sends the first screen's reads once the database has opened but before the page is
 * told so, and resolves when they are answered or after OPENING_WAIT_MS: the first
 * screen's first render then holds their data, one render and one paint instead of a
 * loading state and then the data. The flag's rise that follows sends nothing more.
 */
export function readBeforeOpening(): Promise<void> {
  if (!readFirst) return Promise.resolve();
  sentBeforeOpening = true;
  const reads = Promise.resolve(readFirst()).catch(() => {});
  let timer: ReturnType<typeof setTimeout> | undefined;
  const waited = new Promise<void>((resolve) => (timer = setTimeout(resolve, OPENING_WAIT_MS)));
  return Promise.race([reads, waited]).then(() => clearTimeout(timer));
}
