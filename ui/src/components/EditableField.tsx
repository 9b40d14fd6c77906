import { ActionIcon, Box, Group, Text } from '@mantine/core';
import { IconCheck, IconPencil, IconX } from '@tabler/icons-react';
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';

import { useLocation } from 'react-router';

import { notifyFailure, notifySuccess } from '../lib/notify';
import { useKept, useUnsavedWork } from '../state/unsavedWork';

export interface EditableFieldProps {
  /** Small dimmed caption above the value; none for the page heading. */
  caption?: string;
  editing: boolean;
  saving: boolean;
  onEdit: () => void;
  onSave: () => void;
  onCancel: () => void;
  /** What shows while not editing. */
  children: ReactNode;
  editor: ReactNode;
  /** Accessible name of the edit button. */
  label: string;
}

/**
 * Enter saves and Escape cancels; in a text area Enter stays a line break and
 * Ctrl+Enter saves. A key an open choice list already used is left to it.
 */
export function editKeyAction(e: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'defaultPrevented'> & { target: unknown }) {
  if (e.defaultPrevented) return null;
  if (e.key === 'Escape') return 'cancel';
  if (e.key !== 'Enter') return null;
  const inTextArea = (e.target as { tagName?: string } | null)?.tagName === 'TEXTAREA';
  return !inTextArea || e.ctrlKey || e.metaKey ? 'save' : null;
}

const FOCUSABLE = 'input:not([type=hidden]), textarea, select, button';

/**
 * One field of in-place editing: the value with an edit button (shown on hover
 * and on keyboard focus), or its editor. Opening the editor puts the focus in
 * it; closing it gives the focus back to the edit button.
 */
export function EditableField({ caption, editing, saving, onEdit, onSave, onCancel, children, editor, label }: EditableFieldProps) {
  const box = useRef<HTMLDivElement>(null);
  const wasEditing = useRef(editing);
  useEffect(() => {
    const root = box.current;
    if (root && editing && !wasEditing.current) {
      const target = root.querySelector<HTMLElement>(FOCUSABLE);
      if (target && !root.contains(document.activeElement)) target.focus();
    } else if (root && !editing && wasEditing.current) {
      const active = document.activeElement;
      if (!active || active === document.body || root.contains(active)) root.querySelector<HTMLElement>('.edit-trigger')?.focus();
    }
    wasEditing.current = editing;
  }, [editing]);
  return (
    <Box className="editable-field" ref={box}>
      {caption && (
        <Text size="xs" c="dimmed">
          {caption}
        </Text>
      )}
      {editing ? (
        // Keys keep React from reusing the edit button as the save button, which
        // would carry the focus (and the next Enter) over to "Speichern".
        <Group
          key="editor"
          gap="xs"
          align="flex-end"
          wrap="nowrap"
          onKeyDown={(e) => {
            const action = editKeyAction(e);
            if (!action || (action === 'save' && saving)) return;
            e.preventDefault();
            if (action === 'save') onSave();
            else onCancel();
          }}
        >
          {editor}
          <ActionIcon color="teal" variant="filled" onClick={onSave} loading={saving} aria-label="Speichern">
            <IconCheck size={16} />
          </ActionIcon>
          <ActionIcon variant="subtle" color="gray" onClick={onCancel} disabled={saving} aria-label="Abbrechen">
            <IconX size={16} />
          </ActionIcon>
        </Group>
      ) : (
        <Group key="view" gap="xs" wrap="nowrap">
          {children}
          <ActionIcon className="edit-trigger" variant="subtle" color="gray" size="sm" onClick={onEdit} aria-label={label}>
            <IconPencil size={14} />
          </ActionIcon>
        </Group>
      )}
    </Box>
  );
}

type SaveHandlers = { onSuccess: () => void; onError: () => void };

/**
 * The state of in-place editing on a detail screen: one field open at a time,
 * saved by `send` with the record that `build` makes of the edit, or refused
 * with the message that `build` gives instead.
 */
export function useInPlaceEdit<E extends { field: string }, R extends object>(
  /** The screen's name in the notice after a lock ("Patient bearbeiten"). */
  editLabel: string,
  open: (field: E['field']) => E,
  build: (edit: E) => R | { error: string },
  send: (record: R, handlers: SaveHandlers) => void,
  saving: boolean,
) {
  // An edit open at a lock is kept and opened again here, as typed: the lock saves nothing.
  const unsavedKey = `in-place:${useLocation().pathname}`;
  const keptEdit = useKept<E>(unsavedKey);
  const [edit, setEdit] = useState<E | null>(() => keptEdit ?? null);
  // A save answers only once the re-read it caused is in; by then another field may be open, or this one
  // typed on: that edit stays open as it is.
  const closeIfStill = (sent: E) => setEdit((e) => (e === sent ? null : e));
  // The names of the fields, as their edit buttons give them, for the notice after a lock.
  const fieldNames = useRef(new Map<E['field'], string>());
  useUnsavedWork(
    unsavedKey,
    () => {
      const name = edit && fieldNames.current.get(edit.field);
      return name ? `${editLabel}: ${name.replace(/ bearbeiten$/, '')}` : editLabel;
    },
    () => (edit ? { keep: () => edit, changed: JSON.stringify(edit) !== JSON.stringify(open(edit.field)) } : null),
  );
  const change = (patch: Partial<E>) => setEdit((e) => (e ? { ...e, ...patch } : e));
  const save = () => {
    if (!edit) return;
    const sent = edit;
    const record = build(edit);
    // One notice per field: saving field after field replaces it instead of piling up.
    const id = `in-place-${edit.field}`;
    if ('error' in record) {
      notifyFailure('Fehler', record.error, id);
      return;
    }
    send(record, {
      onSuccess: () => {
        notifySuccess('Gespeichert', 'Änderung wurde gespeichert.', id);
        closeIfStill(sent);
      },
      onError: () => notifyFailure('Fehler', 'Änderung konnte nicht gespeichert werden.', id),
    });
  };
  /** The props of the `EditableField` of one field. */
  const field = (name: E['field'], label: string) => {
    fieldNames.current.set(name, label);
    return {
      editing: edit?.field === name,
      saving,
      onEdit: () => setEdit(open(name)),
      onSave: save,
      onCancel: () => setEdit(null),
      label,
    };
  };
  return { edit, change, field };
}
