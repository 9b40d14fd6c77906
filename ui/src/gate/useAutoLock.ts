import { useEffect } from 'react';

import { databaseApi } from '../api/client';
import { useAppStore } from '../state/appStore';

const ACTIVITY = ['mousemove', 'mousedown', 'keydown', 'touchstart', 'scroll'] as const;
const THROTTLE_MS = 1000;

// Locks the database after `autoLockMinutes` without input. Input restarts the
// idle period, at most once a second; a new setting applies at once with a full period.
export function useAutoLock() {
  const enabled = useAppStore((s) => s.autoLockEnabled);
  const minutes = useAppStore((s) => s.autoLockMinutes);
  const unlocked = useAppStore((s) => s.isDatabaseUnlocked);
  const setDatabaseUnlocked = useAppStore((s) => s.setDatabaseUnlocked);

  useEffect(() => {
    if (!enabled || !unlocked) return;
    let idle: ReturnType<typeof setTimeout> | undefined;
    let restart: ReturnType<typeof setTimeout> | undefined;

    const lock = () => {
      idle = undefined;
      databaseApi.lock().then(
        () => setDatabaseUnlocked(false),
        (e: unknown) => console.error('Failed to lock database:', e),
      );
    };
    const startIdle = () => {
      clearTimeout(idle);
      idle = minutes > 0 ? setTimeout(lock, minutes * 60 * 1000) : undefined;
    };
    const onActivity = () => {
      restart ??= setTimeout(() => {
        restart = undefined;
        startIdle();
      }, THROTTLE_MS);
    };

    for (const name of ACTIVITY) window.addEventListener(name, onActivity, { passive: true });
    startIdle();
    return () => {
      for (const name of ACTIVITY) window.removeEventListener(name, onActivity);
      clearTimeout(idle);
      clearTimeout(restart);
    };
  }, [enabled, minutes, unlocked, setDatabaseUnlocked]);
}
