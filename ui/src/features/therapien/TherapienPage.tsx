import { Button, Card, Group, SegmentedControl, Stack, Text, TextInput, Title } from '@mantine/core';
import { useDebouncedValue } from '@mantine/hooks';
import { IconHeartbeat, IconPlus, IconSearch } from '@tabler/icons-react';
import { useState } from 'react';
import { useNavigate } from 'react-router';

import { useTherapien } from '../../api/queries';
import { EmptyState } from '../../components/EmptyState';
import { PagedList } from '../../components/PagedList';
import { QueryView } from '../../components/QueryView';
import { TherapieCard } from './TherapieCard';
import { routeTo } from '../../routes';
import { filterTherapien, therapieCount, type StatusFilter } from './therapieForm';

export function TherapienPage() {
  const navigate = useNavigate();
  const [search, setSearch] = useState('');
  const [debounced] = useDebouncedValue(search, 300);
  const [filter, setFilter] = useState<StatusFilter>('alle');
  const therapien = useTherapien();
  const shown = filterTherapien(therapien.data, filter, debounced);
  const filtered = debounced !== '' || filter !== 'alle';

  return (
    <Stack gap="md">
      <Group justify="space-between">
        <div>
          <Title order={2}>Therapien</Title>
          <Text c="dimmed" size="sm">
            {therapien.isSuccess ? therapieCount(shown.length) : '\u00a0'}
          </Text>
        </div>
        <Button leftSection={<IconPlus size={16} />} onClick={() => navigate(routeTo('PATIENTEN'))}>
          Neue Therapie
        </Button>
      </Group>
      <Group wrap="nowrap">
        <TextInput
          style={{ flex: 1 }}
          leftSection={<IconSearch size={16} />}
          placeholder="Suchen (Patient, Diagnose...)"
          value={search}
          onChange={(e) => setSearch(e.currentTarget.value)}
        />
        <SegmentedControl
          value={filter}
          onChange={(v) => setFilter(v as StatusFilter)}
          data={[
            { value: 'alle', label: 'Alle' },
            { value: 'laufend', label: 'Laufend' },
            { value: 'beendet', label: 'Beendet' },
          ]}
        />
      </Group>
      <QueryView
        query={therapien}
        loadingText="Therapien werden geladen..."
        isEmpty={shown.length === 0}
        empty={
          <Card withBorder>
            {filtered ? (
              <EmptyState
                icon={<IconHeartbeat size={30} />}
                title="Keine Treffer"
                description="Keine Therapien für diese Filterkriterien gefunden."
              />
            ) : (
              <EmptyState
                icon={<IconHeartbeat size={30} />}
                title="Keine Therapien"
                description="Erstellen Sie eine Therapie über die Patientenansicht."
              />
            )}
          </Card>
        }
      >
        <PagedList items={shown} resetKey={`${filter}|${search}`}>
          {(t) => <TherapieCard key={t.id} therapie={t} onOpen={() => navigate(routeTo('THERAPIE_DETAIL', t.id))} />}
        </PagedList>
      </QueryView>
    </Stack>
  );
}
