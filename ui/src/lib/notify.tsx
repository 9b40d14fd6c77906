// Every outcome of a user action is a notification at the bottom right. An outcome
// given an id replaces the one shown before under that id, so saving one field
// after another shows one notice, not a pile over buttons and dialogs.
import { notifications, notificationsStore } from '@mantine/notifications';
import { IconAlertTriangle, IconCheck } from '@tabler/icons-react';

import { getErrorMessage, getErrorTitle } from './errors';

interface Look {
  color: string;
  icon: React.ReactNode;
}

/** How a success notice looks, also where one is drawn apart from the notices (the first screen's rehearsal). */
export const successLook = (): Look => ({ color: 'green', icon: <IconCheck size={18} /> });

function show(id: string | undefined, title: string, message: string, look: Look) {
  const { notifications: shown, queue } = notificationsStore.getState();
  if (id && [...shown, ...queue].some((n) => n.id === id)) notifications.update({ id, title, message, ...look });
  else notifications.show({ id, title, message, ...look });
}

export function notifySuccess(title: string, message: string, id?: string) {
  show(id, title, message, successLook());
}

/**
 * A success notice that shows and goes without sliding: the unlock's, which shows while the
 * first screen is painted. Without a GPU every frame of a slide is composited in software, and
 * the first screen's frame waits for those.
 */
export function notifySuccessAtOnce(title: string, message: string) {
  notifications.show({ title, message, ...successLook(), style: { transitionDuration: '0ms' } });
}

export function notifyFailure(title: string, message: string, id?: string) {
  show(id, title, message, { color: 'red', icon: <IconAlertTriangle size={18} /> });
}

/** A notice that stays until the user closes it: something to act on after the moment has passed. */
export function notifyLasting(title: string, message: string, id: string) {
  notifications.show({ id, title, message, color: 'orange', icon: <IconAlertTriangle size={18} />, autoClose: false });
}

/** A failed command in the words of the error display. */
export function notifyError(error: unknown) {
  notifyFailure(getErrorTitle(error), getErrorMessage(error));
}
