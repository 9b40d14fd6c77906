import { Box, Group, Kbd, Modal, ScrollArea, Text, TextInput, ThemeIcon, UnstyledButton } from '@mantine/core';
import { IconSearch } from '@tabler/icons-react';
import { useEffect, useMemo, useState, type KeyboardEvent } from 'react';
import { useNavigate } from 'react-router';

import { useDokumente, usePatienten, useRechnungen, useTherapien } from '../api/queries';
import { combineReads, QueryView } from '../components/QueryView';
import { useAppStore } from '../state/appStore';
import { searchResults, type SearchEntry } from './searchResults';

/**
 * The four lists the palette searches, read when the palette first opens, not when the
 * layout shows: at thousands of patients they are megabytes that the first screen would
 * wait behind. From then on they stay in the cache like every read.
 */
function useSearchLists(open: boolean) {
  const [wanted, setWanted] = useState(open);
  useEffect(() => {
    if (open) setWanted(true);
  }, [open]);
  const patientRead = usePatienten(wanted);
  const therapieRead = useTherapien(wanted);
  const rechnungRead = useRechnungen(wanted);
  const dokumentRead = useDokumente(wanted);
  return {
    patienten: patientRead.data,
    therapien: therapieRead.data,
    rechnungen: rechnungRead.data,
    dokumente: dokumentRead.data,
    reads: combineReads(patientRead, therapieRead, rechnungRead, dokumentRead),
  };
}

export function SearchPalette() {
  const open = useAppStore((s) => s.searchOpen);
  const closeSearch = useAppStore((s) => s.closeSearch);
  const navigate = useNavigate();
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  // An entry opened leads to another screen, which places the focus itself (a new patient's
  // name): it does not go back to where it was before the palette.
  const [entryOpened, setEntryOpened] = useState(false);
  // Opened again, it starts on the first entry, as the list it shows is the same.
  useEffect(() => {
    if (!open) return;
    setEntryOpened(false);
    setSelected(0);
  }, [open]);

  const { patienten, therapien, rechnungen, dokumente, reads: lists } = useSearchLists(open);
  // A search through lists still loading or failed would report "nothing found".
  const searching = query.length >= 2 && (lists.isPending || lists.isError);

  const results = useMemo(
    () => searchResults(query, { patienten, therapien, rechnungen, dokumente }),
    [query, patienten, therapien, rechnungen, dokumente],
  );
  useEffect(() => setSelected(0), [results]);

  const close = () => {
    closeSearch();
    setQuery('');
  };
  const openEntry = (entry: SearchEntry) => {
    setEntryOpened(true);
    navigate(entry.path);
    close();
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      setSelected((i) => Math.max(0, Math.min(i + 1, results.length - 1)));
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      setSelected((i) => Math.max(i - 1, 0));
    } else if (e.key === 'Enter') {
      e.preventDefault();
      const entry = results[selected];
      if (entry) openEntry(entry);
    }
  };

  return (
    <Modal opened={open} onClose={close} size="lg" radius="md" withCloseButton={false} padding={0} returnFocus={!entryOpened}>
      <Group gap="sm" px="md" py="sm" wrap="nowrap" style={{ borderBottom: '1px solid var(--mantine-color-gray-3)' }}>
        <IconSearch size={20} color="var(--mantine-color-gray-6)" />
        <TextInput
          variant="unstyled"
          placeholder="Suchen... (Patienten, Rechnungen, Dokumente)"
          value={query}
          onChange={(e) => setQuery(e.currentTarget.value)}
          onKeyDown={onKeyDown}
          styles={{ input: { fontSize: 16 } }}
          style={{ flex: 1 }}
          aria-label="Suchen"
          data-autofocus
        />
        <Kbd>ESC</Kbd>
      </Group>
      <ScrollArea h={400} p="xs">
        {searching ? (
          <QueryView query={lists} loadingText="Suche wird vorbereitet...">
            {null}
          </QueryView>
        ) : (
          <SearchHits results={results} quickActions={query.length < 2} selected={selected} onPoint={setSelected} onOpen={openEntry} />
        )}
      </ScrollArea>
      <KeyHints />
    </Modal>
  );
}

interface SearchHitsProps {
  results: SearchEntry[];
  /** No search text yet: the results are the quick actions. */
  quickActions: boolean;
  selected: number;
  onPoint: (index: number) => void;
  onOpen: (entry: SearchEntry) => void;
}

function SearchHits({ results, quickActions, selected, onPoint, onOpen }: SearchHitsProps) {
  if (results.length === 0)
    return (
      <Text c="dimmed" ta="center" py="xl">
        Keine Ergebnisse gefunden
      </Text>
    );
  return (
    <>
      {quickActions && (
        <Text size="xs" c="dimmed" px="sm" py={6}>
          Schnellaktionen
        </Text>
      )}
      {results.map((entry, index) => (
        <SearchHit
          key={entry.key}
          entry={entry}
          selected={index === selected}
          onPoint={() => onPoint(index)}
          onOpen={() => onOpen(entry)}
        />
      ))}
    </>
  );
}

function SearchHit({
  entry,
  selected,
  onPoint,
  onOpen,
}: {
  entry: SearchEntry;
  selected: boolean;
  onPoint: () => void;
  onOpen: () => void;
}) {
  return (
    <UnstyledButton
      className="search-entry"
      data-selected={selected || undefined}
      onMouseEnter={onPoint}
      onClick={onOpen}
      w="100%"
      px="sm"
      py={8}
    >
      <Group gap="sm" wrap="nowrap">
        <ThemeIcon variant="light" color={entry.color} size="md">
          <entry.icon size={16} />
        </ThemeIcon>
        <Box>
          <Text size="sm" fw={500}>
            {entry.title}
          </Text>
          {entry.description && (
            <Text size="xs" c="dimmed">
              {entry.description}
            </Text>
          )}
        </Box>
      </Group>
    </UnstyledButton>
  );
}

/** The palette's keys, at its foot. */
function KeyHints() {
  return (
    <Group justify="space-between" px="md" py={8} style={{ borderTop: '1px solid var(--mantine-color-gray-3)' }}>
      <Group gap={4}>
        <Kbd>↑</Kbd>
        <Kbd>↓</Kbd>
        <Text size="xs" c="dimmed">
          navigieren
        </Text>
      </Group>
      <Group gap={4}>
        <Kbd>↵</Kbd>
        <Text size="xs" c="dimmed">
          öffnen
        </Text>
      </Group>
    </Group>
  );
}
