// UI state of the page. The sidebar and the auto-lock settings survive a restart
// in local storage; whether the database is unlocked never does, so every start
// of the page begins locked and the gate asks the host.
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';

export const APP_STORAGE_KEY = 'velmoran-app-storage';
export const APP_STORAGE_VERSION = 0;
export const AUTO_LOCK_CHOICES = [5, 10, 15, 30] as const;

export interface PersistedAppState {
  sidebarCollapsed: boolean;
  autoLockEnabled: boolean;
  autoLockMinutes: number;
}

/** The invoice numbers restored backups lack, and whether a restore could not learn them. */
export interface RestoredNumbers {
  missing: string[];
  unknown: boolean;
}

export interface AppState extends PersistedAppState {
  isDatabaseUnlocked: boolean;
  /** The recovery code a backup was just restored with, until the gate has taken it up (never stored). */
  restoredRecoveryCode: string | null;
  /** What the unlock reported of restores the user has not confirmed yet (the store keeps it). */
  restoredNumbers: RestoredNumbers | null;
  searchOpen: boolean;
  setDatabaseUnlocked: (unlocked: boolean) => void;
  setRestoredRecoveryCode: (code: string | null) => void;
  setRestoredNumbers: (numbers: RestoredNumbers | null) => void;
  setAutoLockEnabled: (enabled: boolean) => void;
  setAutoLockMinutes: (minutes: number) => void;
  toggleSidebar: () => void;
  openSearch: () => void;
  closeSearch: () => void;
}

const DEFAULTS: PersistedAppState = { sidebarCollapsed: false, autoLockEnabled: true, autoLockMinutes: 15 };

// Takes only the three persisted members, and only with the right types: a stored
// entry can never mark the database unlocked or put junk into the state.
function persistedPart(stored: unknown): Partial<PersistedAppState> {
  if (typeof stored !== 'object' || stored === null) return {};
  const s = stored as Record<string, unknown>;
  const out: Partial<PersistedAppState> = {};
  if (typeof s.sidebarCollapsed === 'boolean') out.sidebarCollapsed = s.sidebarCollapsed;
  if (typeof s.autoLockEnabled === 'boolean') out.autoLockEnabled = s.autoLockEnabled;
  if (typeof s.autoLockMinutes === 'number' && Number.isFinite(s.autoLockMinutes) && s.autoLockMinutes >= 0)
    out.autoLockMinutes = s.autoLockMinutes;
  return out;
}

export function createAppStore(storage: () => Storage = () => window.localStorage) {
  return create<AppState>()(
    persist(
      (set) => ({
        ...DEFAULTS,
        isDatabaseUnlocked: false,
        restoredRecoveryCode: null,
        restoredNumbers: null,
        searchOpen: false,
        setDatabaseUnlocked: (isDatabaseUnlocked) => set({ isDatabaseUnlocked }),
        setRestoredRecoveryCode: (restoredRecoveryCode) => set({ restoredRecoveryCode }),
        setRestoredNumbers: (restoredNumbers) => set({ restoredNumbers }),
        setAutoLockEnabled: (autoLockEnabled) => set({ autoLockEnabled }),
        setAutoLockMinutes: (autoLockMinutes) => set({ autoLockMinutes }),
        toggleSidebar: () => set((s) => ({ sidebarCollapsed: !s.sidebarCollapsed })),
        openSearch: () => set({ searchOpen: true }),
        closeSearch: () => set({ searchOpen: false }),
      }),
      {
        name: APP_STORAGE_KEY,
        version: APP_STORAGE_VERSION,
        storage: createJSONStorage(storage),
        partialize: (s): PersistedAppState => ({
          sidebarCollapsed: s.sidebarCollapsed,
          autoLockEnabled: s.autoLockEnabled,
          autoLockMinutes: s.autoLockMinutes,
        }),
        // An entry of another version is not ours to read: the defaults stay.
        migrate: () => ({ ...DEFAULTS }),
        merge: (stored, current) => ({ ...current, ...persistedPart(stored) }),
      },
    ),
  );
}

export const useAppStore = createAppStore();
