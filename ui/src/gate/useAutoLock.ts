import { notifications } from '@mantine/notifications';
import { IconLock } from '@tabler/icons-react';
import { createElement, useEffect } from 'react';

import { lockDatabase } from './lockDatabase';
import { useAppStore } from '../state/appStore';

const ACTIVITY = ['mousemove', 'mousedown', 'keydown', 'touchstart', 'scroll'] as const;
const THROTTLE_MS = 1000;
const NOTICE_BEFORE_MS = 60_000;
export const AUTO_LOCK_NOTICE_ID = 'auto-lock-notice';

function showNotice() {
  notifications.show({
    id: AUTO_LOCK_NOTICE_ID,
    title: 'Automatische Sperre',
    message: 'Die Datenbank wird in einer Minute gesperrt. Bewegen Sie die Maus oder drücken Sie eine Taste, um weiterzuarbeiten.',
    color: 'yellow',
    icon: createElement(IconLock, { size: 18 }),
    autoClose: false,
  });
}

// Locks the database after `autoLockMinutes` without input, with a notice a
// minute before. Input restarts the idle period, at most once a second; a new
// setting applies at once with a full period.
export function useAutoLock() {
  const enabled = useAppStore((s) => s.autoLockEnabled);
  const minutes = useAppStore((s) => s.autoLockMinutes);
  const unlocked = useAppStore((s) => s.isDatabaseUnlocked);

  useEffect(() => {
    if (!enabled || !unlocked) return;
    let idle: ReturnType<typeof setTimeout> | undefined;
    let notice: ReturnType<typeof setTimeout> | undefined;
    let restart: ReturnType<typeof setTimeout> | undefined;

    const lock = () => {
      idle = undefined;
      void lockDatabase();
    };
    const startIdle = () => {
      clearTimeout(idle);
      clearTimeout(notice);
      notifications.hide(AUTO_LOCK_NOTICE_ID);
      const period = minutes * 60 * 1000;
      idle = minutes > 0 ? setTimeout(lock, period) : undefined;
      notice = period > NOTICE_BEFORE_MS ? setTimeout(showNotice, period - NOTICE_BEFORE_MS) : undefined;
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
      clearTimeout(notice);
      clearTimeout(restart);
      notifications.hide(AUTO_LOCK_NOTICE_ID);
    };
  }, [enabled, minutes, unlocked]);
}
