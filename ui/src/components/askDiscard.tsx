import { Text } from '@mantine/core';
import { modals } from '@mantine/modals';

import { unsavedForms } from '../state/unsavedWork';

export const DISCARD_TITLE = 'Ungespeicherte Änderungen verwerfen?';
export const KEEP_EDITING = 'Weiter bearbeiten';
export const DISCARD = 'Verwerfen';

let asking: Promise<boolean> | null = null;

/**
 * Asks before typed input goes: resolves true only for "Verwerfen". "Weiter bearbeiten" has the
 * focus, so Enter, Escape and a click beside the question all keep the input. A second slip while
 * the question shows gets the same question, not another one on top.
 */
export function askDiscard(forms: string[]): Promise<boolean> {
  asking ??= new Promise<boolean>((resolve) => {
    const answer = (discard: boolean) => {
      asking = null;
      resolve(discard);
    };
    modals.openConfirmModal({
      title: DISCARD_TITLE,
      centered: true,
      // Shown in place at once: a button that still slides in takes a click at where it was, on a
      // slow machine long enough for the click to miss it.
      transitionProps: { duration: 0 },
      children: (
        <Text size="sm">
          Nicht gespeichert: {forms.map((f) => `„${f}“`).join(', ')}. Verworfene Eingaben lassen sich nicht wiederherstellen.
        </Text>
      ),
      labels: { confirm: DISCARD, cancel: KEEP_EDITING },
      confirmProps: { color: 'red' },
      cancelProps: { 'data-autofocus': true },
      onConfirm: () => answer(true),
      onCancel: () => answer(false),
      onClose: () => answer(false),
    });
  });
  return asking;
}

/**
 * A dialog's close (Escape, a click beside it, its close button) that asks first while a form
 * whose key starts with one of `prefixes` holds typed input.
 */
export function closeAsking(prefixes: readonly string[], close: () => void) {
  return () => {
    const forms = unsavedForms((key) => prefixes.some((p) => key.startsWith(p)));
    if (forms.length === 0) {
      close();
      return;
    }
    void askDiscard(forms).then((discard) => discard && close());
  };
}
