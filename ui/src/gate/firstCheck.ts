import { databaseApi } from '../api/client';

export interface StoreCheck {
  exists: boolean;
  unlocked: boolean; // already open (a page loaded anew while the store stays unlocked)
}

let early: Promise<StoreCheck> | undefined;

// Whether the store exists and, only if it does, whether it is open: the gate's check.
function checkStore(): Promise<StoreCheck> {
  return databaseApi.exists().then(async (exists) => ({ exists, unlocked: exists && (await databaseApi.isInitialized()) }));
}

/**
 * Starts the gate's first check as the page's script starts, so that its answer
 * travels while the script is evaluated and the first render runs.
 */
export function startFirstCheck() {
  early = checkStore();
  early.catch(() => {}); // reported by the gate, which takes it
}

/** The check started at the page's start, once; a fresh check after that. */
export function takeCheck(): Promise<StoreCheck> {
  const check = early ?? checkStore();
  early = undefined;
  return check;
}
