// Every outcome of a user action is a notification at the top right (see AppProviders and
// lib/noticePlace.ts for where they show). An outcome given an id replaces the one shown
// before under that id, so saving one field after another shows one notice, not a pile.
import { notificationsStore, showNotification, updateNotification, type NotificationsStore } from '@mantine/notifications';
import { IconAlertTriangle, IconCheck } from '@tabler/icons-react';

import { getErrorMessage, getErrorTitle } from './errors';

interface Look {
  color: string;
  icon: React.ReactNode;
}

/** Notices shown at once; further ones wait for a place. */
export const NOTICES_AT_ONCE = 5;
/** How long a notice shows while the pointer is not over it. */
export const NOTICE_MS = 4000;
/** A saved file's notice shows longer: its path is read and perhaps typed elsewhere. */
export const EXPORT_NOTICE_MS = 8000;

const successLook = (): Look => ({ color: 'green', icon: <IconCheck size={18} /> });

function show(id: string | undefined, title: string, message: string, look: Look & { autoClose?: number }, store = notificationsStore) {
  const { notifications: shown, queue } = store.getState();
  if (id && [...shown, ...queue].some((n) => n.id === id)) updateNotification({ id, title, message, ...look }, store);
  else showNotification({ id, title, message, ...look }, store);
}

/** `store`: notices other than the page's (the hidden first render's). */
export function notifySuccess(title: string, message: string, id?: string, store?: NotificationsStore) {
  show(id, title, message, successLook(), store);
}

/** A file written where the user will look for it: the message names its whole path. */
export function notifyExported(title: string, message: string) {
  show(undefined, title, message, { ...successLook(), autoClose: EXPORT_NOTICE_MS });
}

export function notifyFailure(title: string, message: string, id?: string) {
  show(id, title, message, { color: 'red', icon: <IconAlertTriangle size={18} /> });
}

/** A failed command in the words of the error display. */
export function notifyError(error: unknown) {
  notifyFailure(getErrorTitle(error), getErrorMessage(error));
}
