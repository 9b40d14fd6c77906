import { Stack } from '@mantine/core';
import { useDebouncedValue } from '@mantine/hooks';
import { IconHeartbeat } from '@tabler/icons-react';
import { useState } from 'react';
import { useNavigate } from 'react-router';

import { useTherapien } from '../../api/queries';
import { EmptyList } from '../../components/EmptyList';
import { FilterBar } from '../../components/FilterBar';
import { ListHead } from '../../components/ListHead';
import { PagedList } from '../../components/PagedList';
import { QueryView } from '../../components/QueryView';
import { TherapieCard } from '../../components/TherapieCard';
import { routeTo } from '../../routes';
import { filterTherapien, therapieCount, type StatusFilter } from '../../lib/therapienRules';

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
      <ListHead
        title="Therapien"
        count={therapien.isSuccess ? therapieCount(shown.length) : undefined}
        actionLabel="Neue Therapie"
        onAction={() => navigate(routeTo('PATIENTEN'))}
      />
      <FilterBar
        placeholder="Suchen (Patient, Diagnose...)"
        search={search}
        onSearch={setSearch}
        filter={filter}
        onFilter={setFilter}
        filters={{ alle: 'Alle', laufend: 'Laufend', beendet: 'Beendet' }}
      />
      <QueryView
        query={therapien}
        loadingText="Therapien werden geladen..."
        isEmpty={shown.length === 0}
        empty={
          <EmptyList
            icon={<IconHeartbeat size={30} />}
            title="Keine Therapien"
            description="Erstellen Sie eine Therapie über die Patientenansicht."
            noHits={filtered && { icon: <IconHeartbeat size={30} />, description: 'Keine Therapien für diese Filterkriterien gefunden.' }}
          />
        }
      >
        <PagedList items={shown} resetKey={`${filter}|${search}`}>
          {(t) => <TherapieCard key={t.id} therapie={t} onOpen={() => navigate(routeTo('THERAPIE_DETAIL', t.id))} />}
        </PagedList>
      </QueryView>
    </Stack>
  );
}
