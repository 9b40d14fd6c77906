import { useEffect, useState, type FormEvent } from 'react';

import { databaseApi } from '../api/client';
import { copySecret, SECRET_CLIPBOARD_SECONDS } from '../lib/copyText';
import { parseAppError } from '../lib/errors';
import { NOT_KEPT, useSchemaForm } from '../lib/form';
import { notifyError, notifyFailure, notifySuccess } from '../lib/notify';
import { useAppStore } from '../state/appStore';
import { reportSecuredWork } from './lockDatabase';
import { whileUnlocking } from './whileUnlocking';
import { readBeforeOpening } from '../state/readOnUnlock';
import { normalizeRecoveryCode } from '../api/recoveryCode';
import { EMPTY_PASSWORD_FORM, EMPTY_RESET_FORM, passwordFormSchema, resetFormSchema } from './forms';

export type Face = 'start' | 'recovery' | 'reset';

type WhileBusy = (work: () => Promise<void>) => Promise<void>;

// How long a call runs before its button shows a spinner. An unlock is usually over
// sooner, and without a GPU every frame of a spinner is composited in software: the
// frames it would draw meanwhile slow the unlock and then the first screen's paint.
export const PROGRESS_DELAY_MS = 400;

/**
 * One call at a time; a failure is reported and leaves the face and its input as they
 * were. `progress` turns true once the call has run for PROGRESS_DELAY_MS.
 */
export function useBusy() {
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState(false);
  const whileBusy: WhileBusy = async (work) => {
    setBusy(true);
    const timer = setTimeout(() => setProgress(true), PROGRESS_DELAY_MS);
    try {
      await work();
    } catch (error) {
      notifyError(error);
    } finally {
      clearTimeout(timer);
      setBusy(false);
      setProgress(false);
    }
  };
  return { busy, progress, whileBusy };
}

/** The notice an unlock with the password shows (the first screen's rehearsal draws it too). */
export const UNLOCKED_NOTICE = { title: 'Datenbank entsperrt', message: 'Sie können jetzt arbeiten.' } as const;

export type Unlock = ReturnType<typeof useUnlock>;

/**
 * Creating or unlocking the database with its password. A new database shows its
 * recovery code once, and the page opens when the code is confirmed as noted.
 */
export function useUnlock(isNewDatabase: boolean, busy: boolean, whileBusy: WhileBusy, setFace: (face: Face) => void) {
  const setDatabaseUnlocked = useAppStore((s) => s.setDatabaseUnlocked);
  const [recoveryCode, setRecoveryCode] = useState<string | undefined>();
  // How the code was copied, and the how-manieth copy it was (each restarts the window's clock).
  const [copied, setCopied] = useState<{ how: 'guarded' | 'copied'; n: number } | undefined>();
  // The window clears the clipboard after its time: the button offers copying again then.
  useEffect(() => {
    if (copied?.how !== 'guarded') return;
    const timer = setTimeout(() => setCopied(undefined), SECRET_CLIPBOARD_SECONDS * 1000);
    return () => clearTimeout(timer);
  }, [copied]);
  const form = useSchemaForm(passwordFormSchema(isNewDatabase), EMPTY_PASSWORD_FORM, NOT_KEPT);

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const values = form.validate();
    if (!values || busy) return;
    void whileBusy(async () => {
      const unlocking = databaseApi.init(values.password);
      whileUnlocking(unlocking);
      const result = await unlocking;
      useAppStore.getState().setRestoredRecoveryCode(null);
      // What restores found about invoice numbers shows in its own dialog once the page opens.
      const missing = result.missing_invoice_numbers ?? [];
      if (missing.length > 0 || result.restored_numbers_unknown)
        useAppStore.getState().setRestoredNumbers({ missing, unknown: result.restored_numbers_unknown });
      if (result.recovery_code) {
        setRecoveryCode(result.recovery_code);
        setFace('recovery');
      } else {
        // The first screen's reads are answered (or a short while has passed) before it
        // opens: its first render then shows their data instead of loading states.
        const opening = readBeforeOpening();
        // The notice mounts while the host reads, over the small dialog: its own layout is
        // then not part of the first screen's. It comes without a slide, whose frames that
        // screen's first frame would wait for.
        notifySuccess(UNLOCKED_NOTICE.title, UNLOCKED_NOTICE.message);
        await opening;
        setDatabaseUnlocked(true);
        reportSecuredWork();
      }
    });
  };

  const copyRecoveryCode = async () => {
    const how = recoveryCode ? await copySecret(recoveryCode) : false;
    if (how) setCopied((before) => ({ how, n: (before?.n ?? 0) + 1 }));
    else notifyFailure('Kopieren nicht möglich', 'Bitte notieren Sie den Code von Hand.');
  };

  const confirmRecoveryCode = () => {
    setRecoveryCode(undefined);
    setCopied(undefined);
    form.reset();
    setDatabaseUnlocked(true);
  };

  return { form, submit, recoveryCode, copied, copyRecoveryCode, confirmRecoveryCode };
}

export type Reset = ReturnType<typeof useReset>;

/**
 * Setting a new password with the recovery code; the dialog then asks for the new password. After a
 * restore with the backup's recovery code (`restoredCode`) the form starts with that code.
 */
export function useReset(busy: boolean, whileBusy: WhileBusy, setFace: (face: Face) => void, restoredCode?: string) {
  // The back end's refusal of the code, shown under the code field until it is edited.
  const [codeRefused, setCodeRefused] = useState(false);
  const form = useSchemaForm(
    resetFormSchema,
    () => (restoredCode ? { ...EMPTY_RESET_FORM, recoveryCode: restoredCode } : EMPTY_RESET_FORM),
    NOT_KEPT,
  );

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const values = form.validate();
    if (!values || busy) return;
    void whileBusy(async () => {
      try {
        await databaseApi.resetPasswordWithRecoveryCode(normalizeRecoveryCode(values.recoveryCode), values.newPassword);
      } catch (error) {
        // The recovery key refuses a wrong code the way a key file refuses a wrong password.
        if (parseAppError(error)?.type !== 'WrongPassword') throw error;
        setCodeRefused(true);
        return;
      }
      notifySuccess('Passwort zurückgesetzt', 'Bitte melden Sie sich mit Ihrem neuen Passwort an.');
      useAppStore.getState().setRestoredRecoveryCode(null);
      form.reset();
      setFace('start');
    });
  };

  const changeCode = (value: string) => {
    setCodeRefused(false);
    form.setField('recoveryCode', value);
  };

  return { form, submit, codeRefused, changeCode, afterRestore: restoredCode !== undefined };
}
