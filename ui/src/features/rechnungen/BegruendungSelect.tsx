import { ActionIcon, Box, Divider, Group, Popover, Stack, Text, TextInput, UnstyledButton } from '@mantine/core';
import { IconCheck, IconPencil, IconPlus, IconTrash, IconX } from '@tabler/icons-react';
import { useState } from 'react';

import { useCreateBegruendung, useDeleteBegruendung, useUpdateBegruendung } from '../../api/mutations';
import { useBegruendungen } from '../../api/queries';
import type { Begruendung, Id } from '../../api/types';
import { useKeptState } from '../../lib/form';
import { overlongText } from '../../lib/textLimits';

export interface BegruendungSelectProps {
  text: string | null | undefined;
  id: Id | null | undefined;
  onChange: (text: string, id: Id | undefined) => void;
  error?: boolean;
  /** Names this picker among the others on the screen: a reason being typed in it is kept over a lock under it. */
  keepKey: string;
}

/** Enter saves and Escape cancels an edit inside the dropdown, without closing it. */
const editKeys = (save: () => void, cancel: () => void) => (e: React.KeyboardEvent) => {
  if (e.key === 'Enter') {
    e.preventDefault();
    save();
  } else if (e.key === 'Escape') {
    e.preventDefault();
    e.stopPropagation();
    cancel();
  }
};

/**
 * The standard reasons maintained in place: the one being edited, the one being added,
 * and the delete. What changes the chosen reason is passed on through `onChange`.
 */
function useBegruendungEdits(keepKey: string, id: Id | null | undefined, onChange: BegruendungSelectProps['onChange'], close: () => void) {
  const create = useCreateBegruendung();
  const update = useUpdateBegruendung();
  const remove = useDeleteBegruendung();
  const [editing, setEditing] = useKeptState<{ id: Id; text: string } | null>(
    { key: `${keepKey}:bearbeiten`, label: 'Begründung bearbeiten' },
    null,
  );
  const [adding, setAdding] = useKeptState<string | null>({ key: `${keepKey}:neu`, label: 'Neue Begründung' }, null);

  const saveEdit = () => {
    if (!editing || !editing.text.trim()) return;
    const trimmed = editing.text.trim();
    const sent = editing;
    update.mutate(
      { id: editing.id, begruendung: { text: trimmed } },
      {
        onSuccess: () => {
          if (sent.id === id) onChange(trimmed, sent.id);
          // The answer comes after the re-read: a reason opened or typed on meanwhile stays open.
          setEditing((e) => (e === sent ? null : e));
        },
      },
    );
  };
  const saveNew = () => {
    const trimmed = (adding ?? '').trim();
    if (!trimmed) return;
    create.mutate(
      { text: trimmed },
      {
        onSuccess: (newId) => {
          onChange(trimmed, newId);
          setAdding(null);
          close();
        },
      },
    );
  };
  const del = (r: Begruendung) =>
    remove.mutate(r.id, {
      onSuccess: () => {
        if (r.id === id) onChange('', undefined);
      },
    });
  return { editing, setEditing, adding, setAdding, saveEdit, saveNew, del };
}

/** The reason of a raised factor: a standard reason, maintained in place, or a text of its own. */
export function BegruendungSelect({ text, id, onChange, error = false, keepKey }: BegruendungSelectProps) {
  const begruendungen = useBegruendungen();
  const [opened, setOpened] = useKeptState({ key: `${keepKey}:offen` }, false);
  const { editing, setEditing, adding, setAdding, saveEdit, saveNew, del } = useBegruendungEdits(keepKey, id, onChange, () =>
    setOpened(false),
  );
  const current = id ? begruendungen.data.find((r) => r.id === id) : undefined;
  const ownText = !id && !!text;
  // A text of its own keeps its field while it is edited, even when emptied.
  const [freeText] = useState(ownText);
  const label = current ? current.text : ownText ? 'Eigene Begründung' : 'Begründung wählen...';

  return (
    <Stack gap={4}>
      <Popover opened={opened} onChange={setOpened} width={350} position="bottom-start" shadow="md" trapFocus>
        <Popover.Target>
          <UnstyledButton
            onClick={() => setOpened((o) => !o)}
            // The name holds the text shown, so that speech input finds the button by what it reads.
            aria-label={`Begründung: ${label}`}
            className="reason-select"
            px="xs"
            py={4}
            style={{
              border: `1px solid var(--mantine-color-${error ? 'red-6' : 'gray-4'})`,
              borderRadius: 4,
              width: '100%',
              minHeight: 30,
            }}
          >
            <Text size="sm" c={current || ownText ? undefined : 'dimmed'} lineClamp={1}>
              {label}
            </Text>
          </UnstyledButton>
        </Popover.Target>
        <Popover.Dropdown p="xs">
          <Box mah={250} style={{ overflowY: 'auto' }}>
            <Stack gap={2}>
              {begruendungen.data.map((r) =>
                editing?.id === r.id ? (
                  <TextEdit
                    key={r.id}
                    value={editing.text}
                    label="Begründung bearbeiten"
                    saveLabel="Speichern"
                    onChange={(value) => setEditing({ id: r.id, text: value })}
                    onSave={saveEdit}
                    onCancel={() => setEditing(null)}
                  />
                ) : (
                  <BegruendungChoice
                    key={r.id}
                    begruendung={r}
                    onChoose={() => {
                      onChange(r.text, r.id);
                      setOpened(false);
                    }}
                    onEdit={() => setEditing({ id: r.id, text: r.text })}
                    onDelete={() => del(r)}
                  />
                ),
              )}
            </Stack>
          </Box>
          <Divider my="xs" />
          {adding === null ? (
            <UnstyledButton onClick={() => setAdding('')} p={4}>
              <Group gap={4}>
                <IconPlus size={14} />
                <Text size="sm">Neue Begründung hinzufügen</Text>
              </Group>
            </UnstyledButton>
          ) : (
            <TextEdit
              value={adding}
              label="Neue Begründung"
              placeholder="Neue Begründung eingeben..."
              saveLabel="Hinzufügen"
              onChange={setAdding}
              onSave={saveNew}
              onCancel={() => setAdding(null)}
            />
          )}
        </Popover.Dropdown>
      </Popover>
      {freeText && !id && (
        <TextInput
          size="xs"
          placeholder="Eigene Begründung eingeben..."
          value={text ?? ''}
          error={overlongText('NewRechnungsPosition', 'begruendungText', text) ?? !(text ?? '').trim()}
          onChange={(e) => onChange(e.currentTarget.value, undefined)}
          aria-label="Eigene Begründung"
        />
      )}
    </Stack>
  );
}

/** A standard reason in the dropdown: chosen by a click, with its edit and delete. */
function BegruendungChoice({
  begruendung: r,
  onChoose,
  onEdit,
  onDelete,
}: {
  begruendung: Begruendung;
  onChoose: () => void;
  onEdit: () => void;
  onDelete: () => void;
}) {
  return (
    <Group gap={4} wrap="nowrap" className="reason-row">
      <UnstyledButton style={{ flex: 1 }} p={4} onClick={onChoose}>
        <Text size="sm" lineClamp={2}>
          {r.text}
        </Text>
      </UnstyledButton>
      <ActionIcon size="sm" variant="subtle" color="gray" aria-label={`${r.text} bearbeiten`} onClick={onEdit}>
        <IconPencil size={14} />
      </ActionIcon>
      <ActionIcon size="sm" variant="subtle" color="red" aria-label={`${r.text} löschen`} onClick={onDelete}>
        <IconTrash size={14} />
      </ActionIcon>
    </Group>
  );
}

interface TextEditProps {
  value: string;
  /** The field's label, where it has no placeholder to say what it holds. */
  label?: string;
  placeholder?: string;
  saveLabel: string;
  onChange: (value: string) => void;
  onSave: () => void;
  onCancel: () => void;
}

/** A reason's text edited in place in the dropdown: an empty text cannot be saved. */
function TextEdit({ value, label, placeholder, saveLabel, onChange, onSave, onCancel }: TextEditProps) {
  // A text beyond its limit is named under the field and cannot be saved.
  const tooLong = overlongText('NewBegruendung', 'text', value);
  const save = () => {
    if (!tooLong) onSave();
  };
  return (
    <Group gap={4} wrap="nowrap">
      <TextInput
        size="xs"
        style={{ flex: 1 }}
        value={value}
        autoFocus
        aria-label={label}
        placeholder={placeholder}
        onChange={(e) => onChange(e.currentTarget.value)}
        onKeyDown={editKeys(save, onCancel)}
        error={tooLong}
      />
      <ActionIcon size="sm" color="teal" onClick={save} aria-label={saveLabel} disabled={!value.trim() || !!tooLong}>
        <IconCheck size={14} />
      </ActionIcon>
      <ActionIcon size="sm" variant="subtle" color="gray" onClick={onCancel} aria-label="Abbrechen">
        <IconX size={14} />
      </ActionIcon>
    </Group>
  );
}
