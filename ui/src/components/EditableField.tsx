import { ActionIcon, Box, Group, Text } from '@mantine/core';
import { IconCheck, IconPencil, IconX } from '@tabler/icons-react';
import { useState, type ReactNode } from 'react';

import { notifyFailure, notifySuccess } from '../lib/notify';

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

/** One field of in-place editing: the value with an edit button shown on hover, or its editor. */
export function EditableField({ caption, editing, saving, onEdit, onSave, onCancel, children, editor, label }: EditableFieldProps) {
  return (
    <Box className="editable-field">
      {caption && (
        <Text size="xs" c="dimmed">
          {caption}
        </Text>
      )}
      {editing ? (
        <Group
          gap="xs"
          align="flex-end"
          wrap="nowrap"
          onKeyDown={(e) => {
            if (e.key === 'Escape') onCancel();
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
        <Group gap="xs" wrap="nowrap">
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
  open: (field: E['field']) => E,
  build: (edit: E) => R | { error: string },
  send: (record: R, handlers: SaveHandlers) => void,
  saving: boolean,
) {
  const [edit, setEdit] = useState<E | null>(null);
  const change = (patch: Partial<E>) => setEdit((e) => (e ? { ...e, ...patch } : e));
  const save = () => {
    if (!edit) return;
    const record = build(edit);
    if ('error' in record) {
      notifyFailure('Fehler', record.error);
      return;
    }
    send(record, {
      onSuccess: () => {
        notifySuccess('Gespeichert', 'Änderung wurde gespeichert.');
        setEdit(null);
      },
      onError: () => notifyFailure('Fehler', 'Änderung konnte nicht gespeichert werden.'),
    });
  };
  /** The props of the `EditableField` of one field. */
  const field = (name: E['field'], label: string) => ({
    editing: edit?.field === name,
    saving,
    onEdit: () => setEdit(open(name)),
    onSave: save,
    onCancel: () => setEdit(null),
    label,
  });
  return { edit, change, field };
}
