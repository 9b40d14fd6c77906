// Unsaved edits across a lock. Locking unmounts every screen, so an open editor
// registers what it holds; before the lock each edit is saved through its
// normal command when it is valid, and otherwise kept here, in the page's
// memory only (never in browser storage), until its editor opens again.
import { useEffect, useRef, useState } from 'react';

export interface UnsavedEdit {
  /** Saves through the editor's own command; resolves false when the edit is not valid. */
  save: () => Promise<boolean>;
  /** What the editor needs to show the edit again. */
  keep: () => unknown;
}

const SAVE_TIMEOUT_MS = 15_000;

const open = new Map<string, () => UnsavedEdit | null>();
const kept = new Map<string, unknown>();

/** While mounted, offers the edit `current` returns (null: nothing unsaved) to the lock. */
export function useUnsavedWork(key: string, current: () => UnsavedEdit | null) {
  const latest = useRef(current);
  latest.current = current;
  useEffect(() => {
    const get = () => latest.current();
    open.set(key, get);
    return () => {
      if (open.get(key) === get) open.delete(key);
    };
  }, [key]);
}

/**
 * The edit kept for `key`, for the screen that shows it again: read as it first renders and
 * forgotten once it is on the page. A render React starts over (an update came in between)
 * reads it again instead of finding it spent.
 */
export function useKept<T>(key: string): T | undefined {
  const [value] = useState(() => kept.get(key) as T | undefined);
  useEffect(() => {
    if (value !== undefined && kept.get(key) === value) kept.delete(key);
  }, [key, value]);
  return value;
}

export function peekKept<T>(key: string): T | undefined {
  return kept.get(key) as T | undefined;
}

export function keepEdit(key: string, value: unknown) {
  kept.set(key, value);
}

const withTimeout = (work: Promise<boolean>) =>
  Promise.race([work, new Promise<boolean>((resolve) => setTimeout(() => resolve(false), SAVE_TIMEOUT_MS))]);

/** Saves or keeps every open edit; resolves with how many were saved and kept. */
export async function secureUnsavedWork(): Promise<{ saved: number; kept: number }> {
  const result = { saved: 0, kept: 0 };
  await Promise.all(
    [...open].map(async ([key, get]) => {
      const edit = get();
      if (!edit) return;
      let saved = false;
      try {
        saved = await withTimeout(edit.save());
      } catch {
        saved = false;
      }
      if (saved) result.saved++;
      else {
        kept.set(key, edit.keep());
        result.kept++;
      }
    }),
  );
  return result;
}

/** Forgets every kept edit (tests; a restored backup replaces the records they belong to). */
export function forgetKeptEdits() {
  kept.clear();
}
