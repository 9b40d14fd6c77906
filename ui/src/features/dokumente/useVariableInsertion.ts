import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react';

import { caretOffset, placeCaret } from '../../lib/dictationText';
import { insertAtSelection, type DokumentValues, type TextSelection } from './dokumenteRules';

/** The editor's current selection in its text, or null when the selection is elsewhere. */
function editorSelection(area: HTMLElement): TextSelection | null {
  const sel = document.getSelection();
  if (!sel || sel.rangeCount === 0 || !sel.anchorNode || !area.contains(sel.anchorNode)) return null;
  if (!sel.focusNode || !area.contains(sel.focusNode)) return null;
  const end = caretOffset(area, sel);
  const anchor = { rangeCount: 1, focusNode: sel.anchorNode, focusOffset: sel.anchorOffset } as unknown as Selection;
  const start = caretOffset(area, anchor);
  return { start: Math.min(start, end), end: Math.max(start, end) };
}

/**
 * Inserts a template variable where the editor's selection was before a variable button took the
 * focus, and puts the caret after it once the editor shows the new text.
 */
export function useVariableInsertion(
  editorBox: RefObject<HTMLDivElement | null>,
  values: RefObject<DokumentValues>,
  inhalt: string,
  setInhalt: (text: string) => void,
) {
  // The editor's last selection, kept while the focus is on a variable button.
  const lastSelection = useRef<TextSelection | null>(null);

  useEffect(() => {
    const track = () => {
      const area = editorBox.current?.querySelector<HTMLElement>('[contenteditable]');
      if (!area) return;
      const s = editorSelection(area);
      if (s) lastSelection.current = s;
    };
    document.addEventListener('selectionchange', track);
    return () => document.removeEventListener('selectionchange', track);
  }, [editorBox]);

  // Where the caret goes once the editor shows the text with an inserted variable.
  const pendingCaret = useRef<number | null>(null);
  useLayoutEffect(() => {
    const area = editorBox.current?.querySelector<HTMLElement>('[contenteditable]');
    if (pendingCaret.current === null || !area) return;
    const at = pendingCaret.current;
    pendingCaret.current = null;
    if (document.activeElement === area) placeCaret(area, at);
    lastSelection.current = { start: at, end: at };
  }, [editorBox, inhalt]);

  return (text: string) => {
    const { text: next, caret } = insertAtSelection(values.current.inhalt, lastSelection.current, text);
    pendingCaret.current = caret;
    lastSelection.current = { start: caret, end: caret };
    setInhalt(next);
  };
}
