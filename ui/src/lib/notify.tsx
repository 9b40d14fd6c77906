// Every outcome of a user action is a notification at the bottom right. An outcome
// given an id replaces the one shown before under that id, so saving one field
// after another shows one notice, not a pile over buttons and dialogs.
//
// The notices show in a strip of their own at the bottom of the main column, which is
// always there: they cover no control and never change the screen's layout. Several
// show as one pile (the newest in front, the others' edges above it), which opens
// over the screen only while the pointer rests on it.
import { notificationsStore, showNotification, updateNotification, type NotificationsStore } from '@mantine/notifications';
import { IconAlertTriangle, IconCheck } from '@tabler/icons-react';

import { getErrorMessage, getErrorTitle } from './errors';

interface Look {
  color: string;
  icon: React.ReactNode;
}

/** The height of the notices' strip: a notice of a title and two lines, the pile's edges above it and the kit's gap below. */
export const NOTICE_STRIP_HEIGHT = 112;
/** Notices shown at once, in the pile; further ones wait for a place. */
export const NOTICES_AT_ONCE = 3;

const successLook = (): Look => ({ color: 'green', icon: <IconCheck size={18} /> });

function show(id: string | undefined, title: string, message: string, look: Look, store = notificationsStore) {
  const { notifications: shown, queue } = store.getState();
  if (id && [...shown, ...queue].some((n) => n.id === id)) updateNotification({ id, title, message, ...look }, store);
  else showNotification({ id, title, message, ...look }, store);
}

/** `store`: notices other than the page's (the hidden first render's). */
export function notifySuccess(title: string, message: string, id?: string, store?: NotificationsStore) {
  show(id, title, message, successLook(), store);
}

export function notifyFailure(title: string, message: string, id?: string) {
  show(id, title, message, { color: 'red', icon: <IconAlertTriangle size={18} /> });
}

/** A notice that stays until the user closes it: something to act on after the moment has passed. */
export function notifyLasting(title: string, message: string, id: string) {
  showNotification({ id, title, message, color: 'orange', icon: <IconAlertTriangle size={18} />, autoClose: false });
}

/** A failed command in the words of the error display. */
export function notifyError(error: unknown) {
  notifyFailure(getErrorTitle(error), getErrorMessage(error));
}
