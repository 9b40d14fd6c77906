// Every outcome of a user action is a notification at the bottom right. An outcome
// given an id replaces the one shown before under that id, so saving one field
// after another shows one notice, not a pile over buttons and dialogs.
import { notifications, notificationsStore } from '@mantine/notifications';
import { IconAlertTriangle, IconCheck } from '@tabler/icons-react';

import { getErrorMessage, getErrorTitle } from './errors';

function show(id: string | undefined, title: string, message: string, color: string, icon: React.ReactNode) {
  const { notifications: shown, queue } = notificationsStore.getState();
  if (id && [...shown, ...queue].some((n) => n.id === id)) notifications.update({ id, title, message, color, icon });
  else notifications.show({ id, title, message, color, icon });
}

export function notifySuccess(title: string, message: string, id?: string) {
  show(id, title, message, 'green', <IconCheck size={18} />);
}

/**
 * A success notice that shows and goes without sliding: the unlock's, which shows while the
 * first screen is painted. Without a GPU every frame of a slide is composited in software, and
 * the first screen's frame waits for those.
 */
export function notifySuccessAtOnce(title: string, message: string) {
  notifications.show({ title, message, color: 'green', icon: <IconCheck size={18} />, style: { transitionDuration: '0ms' } });
}

export function notifyFailure(title: string, message: string, id?: string) {
  show(id, title, message, 'red', <IconAlertTriangle size={18} />);
}

/** A failed command in the words of the error display. */
export function notifyError(error: unknown) {
  notifyFailure(getErrorTitle(error), getErrorMessage(error));
}
