import { Modal } from '@mantine/core';
import { useState } from 'react';

import { DialogTitle, PasswordFace, RecoveryFace, ResetFace } from './DialogFaces';
import { type Face, useBusy, useReset, useUnlock } from './useDatabaseDialog';

// Creates, unlocks or resets; it cannot be closed, only left by succeeding.
export function DatabaseDialog({ isNewDatabase }: { isNewDatabase: boolean }) {
  const [face, setFace] = useState<Face>('start');
  const { busy, progress, whileBusy } = useBusy();
  // Both forms live here: going to the reset face and back keeps what was typed.
  const unlock = useUnlock(isNewDatabase, busy, whileBusy, setFace);
  const reset = useReset(busy, whileBusy, setFace);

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
