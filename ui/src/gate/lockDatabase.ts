import { modals } from '@mantine/modals';
import { notifications } from '@mantine/notifications';

import { databaseApi } from '../api/client';
import { refusalOr } from '../lib/errors';
import { notifyFailure, notifySuccess } from '../lib/notify';
import { useAppStore } from '../state/appStore';
import { secureUnsavedWork, type SecuredWork } from '../state/unsavedWork';

let secured: SecuredWork | null = null;

/** The notice of a failed lock: a second failure replaces it rather than piling up. */
export const LOCK_FAILED_ID = 'lock-failed';

/**
 * Locks the database the way the sidebar and the auto-lock do: open edits are
 * kept first (never saved: nothing unconfirmed is written), then the database locks and nothing of the application
 * stays on the screen. A failed lock leaves the interface open and says so: the user
 * who walks away must not believe the records are locked.
 */
export async function lockDatabase(): Promise<void> {
  const result = await secureUnsavedWork();
  try {
    await databaseApi.lock();
  } catch (e) {
    console.error('Failed to lock database:', e);
    notifyFailure('Fehler', refusalOr(e, 'Die Datenbank konnte nicht gesperrt werden.'), LOCK_FAILED_ID);
    return;
  }
  secured = result.kept.length > 0 ? result : null;
  modals.closeAll();
  notifications.clean();
  useAppStore.getState().setDatabaseUnlocked(false);
}

const names = (labels: string[]) => labels.map((l) => `„${l}“`).join(', ');

/** The notice after unlocking: which forms are open again, unsaved, as they were at the lock. */
export function securedWorkNotice(r: SecuredWork): { title: string; message: string } {
  return {
    title: 'Änderungen wiederhergestellt',
    message: `Wieder geöffnet, noch nicht gespeichert: ${names(r.kept)}. Bitte speichern Sie sie.`,
  };
}

/** After unlocking: says what happened to the edits that were open at the lock. */
export function reportSecuredWork() {
  const r = secured;
  secured = null;
  if (!r) return;
  const { title, message } = securedWorkNotice(r);
  notifySuccess(title, message);
}
