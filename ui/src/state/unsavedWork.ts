// Unsaved input across a lock. Locking unmounts every screen, so every form
// registers what it holds (lib/form.ts does it for the forms); before the lock
// each edit is saved through its normal command when it offers a save and is
// valid, and otherwise kept here, in the page's memory only (never in browser
// storage), until its form opens again.
import { useEffect, useRef, useState } from 'react';

export interface UnsavedEdit {
  /** Saves through the editor's own command; resolves false when the edit is not valid. None: only kept. */
  save?: () => Promise<boolean>;
  /** What the editor needs to show the edit again. */
  keep: () => unknown;
}

/** What the lock did with the open forms, by the names the user knows them by. */
export interface SecuredWork {
  saved: string[];
  kept: string[];
}

const SAVE_TIMEOUT_MS = 15_000;

interface Entry {
  /** The form's name in the notice; null for state that only says where the form was (an open dialog). */
  label: string | null;
  get: () => UnsavedEdit | null;
}

const open = new Map<string, Entry>();
const kept = new Map<string, unknown>();

/**
 * While mounted, offers the edit `current` returns (null: nothing unsaved) to the lock, under
 * `key`, which the form reads its kept edit by when it mounts again.
 */
export function useUnsavedWork(key: string, label: string | null, current: () => UnsavedEdit | null) {
  const latest = useRef(current);
  latest.current = current;
  useEffect(() => {
    if (!key) return;
    const entry: Entry = { label, get: () => latest.current() };
    open.set(key, entry);
    return () => {
      if (open.get(key) === entry) open.delete(key);
    };
  }, [key, label]);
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

async function trySave(edit: UnsavedEdit): Promise<boolean> {
  if (!edit.save) return false;
  try {
    return await withTimeout(edit.save());
  } catch {
    return false;
  }
}

/** Saves or keeps every open edit; resolves with the names of the forms saved and kept, each named once. */
export async function secureUnsavedWork(): Promise<SecuredWork> {
  const saved = new Set<string>();
  const keptLabels = new Set<string>();
  await Promise.all(
    [...open].map(async ([key, { label, get }]) => {
      const edit = get();
      if (!edit) return;
      if (await trySave(edit)) {
        if (label) saved.add(label);
        return;
      }
      kept.set(key, edit.keep());
      if (label) keptLabels.add(label);
    }),
  );
  // A form with one part saved and another kept is open again: it counts as kept.
  for (const label of keptLabels) saved.delete(label);
  return { saved: [...saved], kept: [...keptLabels] };
}

/** Forgets every kept edit (tests; a restored backup replaces the records they belong to). */
export function forgetKeptEdits() {
  kept.clear();
}
