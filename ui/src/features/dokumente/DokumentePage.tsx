import { Button, Card, Group, SegmentedControl, Stack, Text, TextInput, Title } from '@mantine/core';
import { useDebouncedValue } from '@mantine/hooks';
import { IconFileText, IconPlus, IconSearch } from '@tabler/icons-react';
import { useMemo, useState } from 'react';
import { useNavigate } from 'react-router';

import { useDokumente } from '../../api/queries';
import { EmptyState } from '../../components/EmptyState';
import { QueryView } from '../../components/QueryView';
import { routeTo } from '../../routes';
import { LetterCard } from './LetterCard';
import { filterLetters, letterCount, type LetterFilter } from './letterForm';
import { useLetterActions } from './useLetterActions';

// Long lists are shown a page at a time.
const PAGE = 50;

export function DokumentePage() {
  const navigate = useNavigate();
  const [search, setSearch] = useState('');
  const [debounced] = useDebouncedValue(search, 300);
  const [filter, setFilter] = useState<LetterFilter>('alle');
  const [shown, setShown] = useState(PAGE);
  const dokumente = useDokumente();
  const actions = useLetterActions();

  const letters = useMemo(() => filterLetters(dokumente.data, filter, debounced), [dokumente.data, filter, debounced]);
  const narrowed = filter !== 'alle' || debounced.length >= 2;
  const neu = () => navigate(routeTo('DOKUMENT_NEU'));
  const open = (id: number, edit = false) => navigate(`${routeTo('DOKUMENT_DETAIL', id)}${edit ? '?edit=true' : ''}`);

  return (
    <Stack gap="md">
      <Group justify="space-between">
        <div>
          <Title order={2}>Dokumente</Title>
          <Text c="dimmed" size="sm">
            {dokumente.isSuccess ? letterCount(dokumente.data.length) : '\u00a0'}
          </Text>
        </div>
        <Button leftSection={<IconPlus size={16} />} onClick={neu}>
          Neues Dokument
        </Button>
      </Group>
      <Group>
        <TextInput
          style={{ flex: 1 }}
          leftSection={<IconSearch size={16} />}
          placeholder="Suchen (Betreff, Patient...)"
          value={search}
          onChange={(e) => {
            setSearch(e.currentTarget.value);
            setShown(PAGE);
          }}
        />
        <SegmentedControl
          value={filter}
          onChange={(v) => {
            setFilter(v as LetterFilter);
            setShown(PAGE);
          }}
          data={[
            { value: 'alle', label: 'Alle' },
            { value: 'entwurf', label: 'Entwurf' },
            { value: 'fertig', label: 'Fertig' },
          ]}
        />
      </Group>
      <QueryView
        query={dokumente}
        loadingText="Dokumente werden geladen..."
        isEmpty={letters.length === 0}
        empty={
          <Card withBorder>
            <EmptyState
              title={narrowed ? 'Keine Treffer' : 'Keine Dokumente'}
              description={narrowed ? 'Keine Dokumente für diese Filterkriterien gefunden.' : 'Erstellen Sie ein neues Dokument.'}
              icon={<IconFileText size={30} />}
              actionLabel="Neues Dokument"
              onAction={neu}
            />
          </Card>
        }
      >
        <Stack gap="sm">
          {letters.slice(0, shown).map((d) => (
            <LetterCard
              key={d.id}
              dokument={d}
              onOpen={() => open(d.id)}
              onEdit={() => open(d.id, true)}
              onDelete={() => actions.askDelete(d)}
              onExport={() => actions.exportLetter(d)}
            />
          ))}
          {letters.length > shown && (
            <Button variant="subtle" onClick={() => setShown((n) => n + PAGE)}>
              Weitere anzeigen ({letters.length - shown})
            </Button>
          )}
        </Stack>
      </QueryView>
      {actions.dialog}
    </Stack>
  );
}
