// Every outcome of a user action is a notification at the top right.
import { notifications } from '@mantine/notifications';
import { IconAlertTriangle, IconCheck } from '@tabler/icons-react';

import { getErrorMessage, getErrorTitle } from './errors';

export function notifySuccess(title: string, message: string) {
  notifications.show({ title, message, color: 'green', icon: <IconCheck size={18} /> });
}

export function notifyFailure(title: string, message: string) {
  notifications.show({ title, message, color: 'red', icon: <IconAlertTriangle size={18} /> });
}

/** A failed command in the words of the error display. */
export function notifyError(error: unknown) {
  notifyFailure(getErrorTitle(error), getErrorMessage(error));
}
