import { ActionIcon, Box, Group, Text } from '@mantine/core';
import { IconCheck, IconPencil, IconX } from '@tabler/icons-react';
import type { ReactNode } from 'react';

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
