// Unsaved input across a lock. Locking unmounts every screen, so every form
// registers what it holds (lib/form.ts does it for the forms); before the lock
// each edit is kept here, in the page's memory only (never in browser storage),
// until its form opens again. The lock stores nothing: what the user has not
// confirmed is not written. The same registry says whether leaving the screen
// (or the page) would lose typed input.
import { useEffect, useRef, useState } from 'react';

export interface UnsavedEdit {
  /** What the editor needs to show the edit again; a promise where it must first end something (a dictation). */
  keep: () => unknown;
  /** False while the edit holds nothing typed (an editor just opened): kept at a lock, but lost by nothing. */
  changed?: boolean;
}

/** The open forms kept at a lock, by the names the user knows them by. */
export interface SecuredWork {
  kept: string[];
}

interface Entry {
  /** The form's name in the notice; null for state that only says where the form was (an open dialog). */
  label: () => string | null;
  get: () => UnsavedEdit | null;
}

const open = new Map<string, Entry>();
const kept = new Map<string, unknown>();

/**
 * While mounted, offers the edit `current` returns (null: nothing unsaved) to the lock, under
 * `key`, which the form reads its kept edit by when it mounts again. `label` names the form (a
 * function where the name depends on what is open, asked when it is needed).
 */
export function useUnsavedWork(key: string, label: string | null | (() => string | null), current: () => UnsavedEdit | null) {
  const latest = useRef({ current, label });
  latest.current = { current, label };
  useEffect(() => {
    if (!key) return;
    const entry: Entry = {
      label: () => {
        const l = latest.current.label;
        return typeof l === 'function' ? l() : l;
      },
      get: () => latest.current.current(),
    };
    open.set(key, entry);
    return () => {
      if (open.get(key) === entry) open.delete(key);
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

/** Keeps every open edit; resolves with the names of the forms kept, each named once. */
export async function secureUnsavedWork(): Promise<SecuredWork> {
  const keptLabels = new Set<string>();
  await Promise.all(
    [...open].map(async ([key, { label, get }]) => {
      const edit = get();
      if (!edit) return;
      const name = label();
      try {
        kept.set(key, await edit.keep());
      } catch (e) {
        // What could not be taken (a dictation that did not end) is gone; the lock goes on regardless.
        console.error('An open edit could not be kept over the lock:', e);
        return;
      }
      if (name) keptLabels.add(name);
    }),
  );
  return { kept: [...keptLabels] };
}

/**
 * The names of the open forms whose typed input leaving them would lose, among the entries whose
 * key `within` accepts (all by default).
 */
export function unsavedForms(within: (key: string) => boolean = () => true): string[] {
  const labels = new Set<string>();
  for (const [key, { label, get }] of open) {
    const name = label();
    if (!name || !within(key)) continue;
    const edit = get();
    if (edit && edit.changed !== false) labels.add(name);
  }
  return [...labels];
}

/** Forgets every kept edit (tests; a restored backup replaces the records they belong to). */
export function forgetKeptEdits() {
  kept.clear();
}

let leaveAllowed = false;

/** The next change of screen follows a save of the input it leaves: it goes without the question. */
export function allowLeaving() {
  leaveAllowed = true;
}

/** Whether the change of screen now asked about was allowed by `allowLeaving`; the allowance is spent. */
export function takeLeaveAllowance(): boolean {
  const allowed = leaveAllowed;
  leaveAllowed = false;
  return allowed;
}
