import { Modal } from '@mantine/core';
import { useState } from 'react';

import { useAppStore } from '../state/appStore';

import { DialogTitle, PasswordFace, RecoveryFace, ResetFace } from './DialogFaces';
import { type Face, useBusy, useReset, useUnlock } from './useDatabaseDialog';

// Creates, unlocks or resets; it cannot be closed, only left by succeeding.
export function DatabaseDialog({ isNewDatabase }: { isNewDatabase: boolean }) {
  // A backup just restored with its recovery code: straight to a new password with that code.
  // The store keeps it until a new password is set or the database unlocks (the gate may show
  // its check again meanwhile, which mounts this dialog anew).
  const [restoredCode] = useState(() => useAppStore.getState().restoredRecoveryCode ?? undefined);
  const [face, setFace] = useState<Face>(restoredCode ? 'reset' : 'start');
  const { busy, progress, whileBusy } = useBusy();
  // Both forms live here: going to the reset face and back keeps what was typed.
  const unlock = useUnlock(isNewDatabase, busy, whileBusy, setFace);
  const reset = useReset(busy, whileBusy, setFace, restoredCode);

  return (
    <Modal
      opened
      onClose={() => {}}
      title={<DialogTitle face={face} isNewDatabase={isNewDatabase} />}
      centered
      size="md"
      withCloseButton={false}
      closeOnEscape={false}
      closeOnClickOutside={false}
    >
      {face === 'start' && (
        <PasswordFace isNewDatabase={isNewDatabase} unlock={unlock} progress={progress} onForgotten={() => setFace('reset')} />
      )}
      {face === 'recovery' && <RecoveryFace unlock={unlock} />}
      {face === 'reset' && <ResetFace reset={reset} progress={progress} onBack={() => setFace('start')} />}
    </Modal>
  );
}
