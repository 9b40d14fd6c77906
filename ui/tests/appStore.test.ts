import { createQueryClient } from '../src/api/queryClient';
import { beforeEach, describe, expect, it } from 'vitest';

import { APP_STORAGE_KEY, createAppStore } from '../src/state/appStore';
import { clearCacheOnLock } from '../src/state/clearCacheOnLock';

const stored = () => JSON.parse(localStorage.getItem(APP_STORAGE_KEY) ?? 'null');

describe('persisted UI state', () => {
  beforeEach(() => localStorage.clear());

  it('starts with the defaults, locked, and writes exactly the three persisted members under version 0', () => {
    const store = createAppStore();
    expect(store.getState()).toMatchObject({
      isDatabaseUnlocked: false,
      autoLockEnabled: true,
      autoLockMinutes: 15,
      sidebarCollapsed: false,
      searchOpen: false,
    });
    store.getState().toggleSidebar();
    store.getState().setDatabaseUnlocked(true);
    store.getState().openSearch();
    expect(stored()).toEqual({
      state: { sidebarCollapsed: true, autoLockEnabled: true, autoLockMinutes: 15 },
      version: 0,
    });
    store.getState().setAutoLockMinutes(5);
    store.getState().setAutoLockEnabled(false);
    expect(stored().state).toEqual({ sidebarCollapsed: true, autoLockEnabled: false, autoLockMinutes: 5 });
  });

  it('reads a stored entry of version 0 at start, never the unlocked flag', () => {
    localStorage.setItem(
      APP_STORAGE_KEY,
      JSON.stringify({
        state: { sidebarCollapsed: true, autoLockEnabled: false, autoLockMinutes: 30, isDatabaseUnlocked: true },
        version: 0,
      }),
    );
    const s = createAppStore().getState();
    expect([s.sidebarCollapsed, s.autoLockEnabled, s.autoLockMinutes, s.isDatabaseUnlocked]).toEqual([true, false, 30, false]);
  });

  it.each([
    ['another version', JSON.stringify({ state: { sidebarCollapsed: true, autoLockMinutes: 5 }, version: 1 })],
    ['unreadable text', '{"state": {'],
    ['members of the wrong type', JSON.stringify({ state: { sidebarCollapsed: 'ja', autoLockMinutes: '5' }, version: 0 })],
  ])('ignores %s and keeps the defaults', (_name, text) => {
    localStorage.setItem(APP_STORAGE_KEY, text);
    const s = createAppStore().getState();
    expect([s.sidebarCollapsed, s.autoLockEnabled, s.autoLockMinutes]).toEqual([false, true, 15]);
  });
});

describe('locking clears the query cache', () => {
  it('empties the cache when the database turns locked, not before', () => {
    localStorage.clear();
    const store = createAppStore();
    const client = createQueryClient();
    clearCacheOnLock(store, client);
    store.getState().setDatabaseUnlocked(true);
    client.setQueryData(['patienten'], [{ id: 1, name: 'Erika Muster' }]);
    store.getState().toggleSidebar();
    expect(client.getQueryData(['patienten'])).toHaveLength(1);
    store.getState().setDatabaseUnlocked(false);
    expect(client.getQueryCache().getAll()).toEqual([]);
  });
});
