import { ActionIcon, Box, Divider, Group, Popover, Stack, Text, TextInput, UnstyledButton } from '@mantine/core';
import { IconCheck, IconPencil, IconPlus, IconTrash, IconX } from '@tabler/icons-react';
import { useState } from 'react';

import { useCreateBegruendung, useDeleteBegruendung, useUpdateBegruendung } from '../../api/mutations';
import { useBegruendungen } from '../../api/queries';
import type { Id } from '../../api/types';

export interface BegruendungSelectProps {
  text: string | null | undefined;
  id: Id | null | undefined;
  onChange: (text: string, id: Id | undefined) => void;
  error?: boolean;
}

/** The reason of a raised factor: a standard reason, maintained in place, or a text of its own. */
export function BegruendungSelect({ text, id, onChange, error = false }: BegruendungSelectProps) {
  const begruendungen = useBegruendungen();
  const create = useCreateBegruendung();
  const update = useUpdateBegruendung();
  const remove = useDeleteBegruendung();
  const [opened, setOpened] = useState(false);
  const [editing, setEditing] = useState<{ id: Id; text: string } | null>(null);
  const [adding, setAdding] = useState<string | null>(null);
  const current = id ? begruendungen.data.find((r) => r.id === id) : undefined;
  const ownText = !id && !!text;
  // A text of its own keeps its field while it is edited, even when emptied.
  const [freeText] = useState(ownText);
  const label = current ? current.text : ownText ? 'Eigene Begründung' : 'Begründung wählen...';

  const saveEdit = () => {
    if (!editing || !editing.text.trim()) return;
    const trimmed = editing.text.trim();
    update.mutate(
      { id: editing.id, begruendung: { text: trimmed } },
      {
        onSuccess: () => {
          if (editing.id === id) onChange(trimmed, editing.id);
          setEditing(null);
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
          setOpened(false);
        },
      },
    );
  };
  const keys = (save: () => void, cancel: () => void) => (e: React.KeyboardEvent) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      save();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      cancel();
    }
  };

  return (
    <Stack gap={4}>
      <Popover opened={opened} onChange={setOpened} width={350} position="bottom-start" shadow="md" trapFocus>
        <Popover.Target>
          <UnstyledButton
            onClick={() => setOpened((o) => !o)}
            aria-label="Begründung"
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
                  <Group key={r.id} gap={4} wrap="nowrap">
                    <TextInput
                      size="xs"
                      style={{ flex: 1 }}
                      value={editing.text}
                      autoFocus
                      aria-label="Begründung bearbeiten"
                      onChange={(e) => setEditing({ id: r.id, text: e.currentTarget.value })}
                      onKeyDown={keys(saveEdit, () => setEditing(null))}
                    />
                    <ActionIcon size="sm" color="teal" onClick={saveEdit} aria-label="Speichern" disabled={!editing.text.trim()}>
                      <IconCheck size={14} />
                    </ActionIcon>
                    <ActionIcon size="sm" variant="subtle" color="gray" onClick={() => setEditing(null)} aria-label="Abbrechen">
                      <IconX size={14} />
                    </ActionIcon>
                  </Group>
                ) : (
                  <Group key={r.id} gap={4} wrap="nowrap" className="reason-row">
                    <UnstyledButton
                      style={{ flex: 1 }}
                      p={4}
                      onClick={() => {
                        onChange(r.text, r.id);
                        setOpened(false);
                      }}
                    >
                      <Text size="sm" lineClamp={2}>
                        {r.text}
                      </Text>
                    </UnstyledButton>
                    <ActionIcon size="sm" variant="subtle" color="gray" aria-label={`${r.text} bearbeiten`} onClick={() => setEditing({ id: r.id, text: r.text })}>
                      <IconPencil size={14} />
                    </ActionIcon>
                    <ActionIcon
                      size="sm"
                      variant="subtle"
                      color="red"
                      aria-label={`${r.text} löschen`}
                      onClick={() =>
                        remove.mutate(r.id, {
                          onSuccess: () => {
                            if (r.id === id) onChange('', undefined);
                          },
                        })
                      }
                    >
                      <IconTrash size={14} />
                    </ActionIcon>
                  </Group>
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
            <Group gap={4} wrap="nowrap">
              <TextInput
                size="xs"
                style={{ flex: 1 }}
                autoFocus
                placeholder="Neue Begründung eingeben..."
                value={adding}
                onChange={(e) => setAdding(e.currentTarget.value)}
                onKeyDown={keys(saveNew, () => setAdding(null))}
              />
              <ActionIcon size="sm" color="teal" onClick={saveNew} disabled={!adding.trim()} aria-label="Hinzufügen">
                <IconCheck size={14} />
              </ActionIcon>
              <ActionIcon size="sm" variant="subtle" color="gray" onClick={() => setAdding(null)} aria-label="Abbrechen">
                <IconX size={14} />
              </ActionIcon>
            </Group>
          )}
        </Popover.Dropdown>
      </Popover>
      {freeText && !id && (
        <TextInput
          size="xs"
          placeholder="Eigene Begründung eingeben..."
          value={text ?? ''}
          error={!(text ?? '').trim()}
          onChange={(e) => onChange(e.currentTarget.value, undefined)}
          aria-label="Eigene Begründung"
        />
      )}
    </Stack>
  );
}
