import { modals } from '@mantine/modals';
import { notifications } from '@mantine/notifications';

import { databaseApi } from '../api/client';
import { refusalOr } from '../lib/errors';
import { notifyFailure, notifySuccess } from '../lib/notify';
import { useAppStore } from '../state/appStore';
import { secureUnsavedWork } from '../state/unsavedWork';

let secured: { saved: number; kept: number } | null = null;

/** The notice of a failed lock: a second failure replaces it rather than piling up. */
export const LOCK_FAILED_ID = 'lock-failed';

/**
 * Locks the database the way the sidebar and the auto-lock do: open edits are
 * saved or kept first, then the database locks and nothing of the application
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
  secured = result.saved + result.kept > 0 ? result : null;
  modals.closeAll();
  notifications.clean();
  useAppStore.getState().setDatabaseUnlocked(false);
}

/** After unlocking: says what happened to the edits that were open at the lock. */
export function reportSecuredWork() {
  const r = secured;
  secured = null;
  if (!r) return;
  if (r.kept === 0) notifySuccess('Änderungen gespeichert', 'Ihre offenen Änderungen wurden vor der Sperre gespeichert.');
  else
    notifySuccess(
      'Änderungen wiederhergestellt',
      'Noch nicht speicherbare Änderungen wurden aufbewahrt und sind wieder geöffnet. Bitte speichern Sie sie.',
    );
}
