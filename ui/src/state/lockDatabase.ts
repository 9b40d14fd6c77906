import { modals } from '@mantine/modals';
import { notifications } from '@mantine/notifications';

import { databaseApi } from '../api/client';
import { notifySuccess } from '../lib/notify';
import { useAppStore } from './appStore';
import { secureUnsavedWork } from './unsavedWork';

let secured: { saved: number; kept: number } | null = null;

/**
 * Locks the database the way the sidebar and the auto-lock do: open edits are
 * saved or kept first, then the database locks and nothing of the application
 * stays on the screen. A failed lock leaves the interface open.
 */
export async function lockDatabase(): Promise<void> {
  const result = await secureUnsavedWork();
  try {
    await databaseApi.lock();
  } catch (e) {
    console.error('Failed to lock database:', e);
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
