import { Button, Stack } from '@mantine/core';
import { useDebouncedValue } from '@mantine/hooks';
import { IconFileText } from '@tabler/icons-react';
import { useMemo, useState } from 'react';
import { useNavigate } from 'react-router';

import { useDokumente } from '../../api/queries';
import { EmptyList } from '../../components/EmptyList';
import { FilterBar } from '../../components/FilterBar';
import { ListHead } from '../../components/ListHead';
import { QueryView } from '../../components/QueryView';
import { routeTo } from '../../routes';
import { DokumentCard } from '../../components/DokumentCard';
import { filterDokumente, dokumentCount, type DokumentFilter } from './dokumenteRules';
import { useDokumentActions } from './useDokumentActions';

// Long lists are shown a page at a time.
const PAGE = 50;

export function DokumentePage() {
  const navigate = useNavigate();
  const [search, setSearch] = useState('');
  const [debounced] = useDebouncedValue(search, 300);
  const [filter, setFilter] = useState<DokumentFilter>('alle');
  const [shown, setShown] = useState(PAGE);
  const dokumente = useDokumente();
  const actions = useDokumentActions();

  const gefiltert = useMemo(() => filterDokumente(dokumente.data, filter, debounced), [dokumente.data, filter, debounced]);
  const narrowed = filter !== 'alle' || debounced.length >= 2;
  const neu = () => navigate(routeTo('DOKUMENT_NEU'));
  const emptyLook = { icon: <IconFileText size={30} />, actionLabel: 'Neues Dokument', onAction: neu };
  const open = (id: number, edit = false) => navigate(`${routeTo('DOKUMENT_DETAIL', id)}${edit ? '?edit=true' : ''}`);

  return (
    <Stack gap="md">
      <ListHead
        title="Dokumente"
        count={dokumente.isSuccess ? dokumentCount(dokumente.data.length) : undefined}
        actionLabel="Neues Dokument"
        onAction={neu}
      />
      <FilterBar
        wrap
        placeholder="Suchen (Betreff, Patient...)"
        search={search}
        onSearch={(text) => {
          setSearch(text);
          setShown(PAGE);
        }}
        filter={filter}
        onFilter={(f) => {
          setFilter(f);
          setShown(PAGE);
        }}
        filters={{ alle: 'Alle', entwurf: 'Entwurf', fertig: 'Fertig' }}
      />
      <QueryView
        query={dokumente}
        loadingText="Dokumente werden geladen..."
        isEmpty={gefiltert.length === 0}
        empty={
          <EmptyList
            {...emptyLook}
            title="Keine Dokumente"
            description="Erstellen Sie ein neues Dokument."
            noHits={narrowed && { ...emptyLook, description: 'Keine Dokumente für diese Filterkriterien gefunden.' }}
          />
        }
      >
        <Stack gap="sm">
          {gefiltert.slice(0, shown).map((d) => (
            <DokumentCard
              key={d.id}
              dokument={d}
              onOpen={() => open(d.id)}
              onEdit={() => open(d.id, true)}
              onDelete={() => actions.askDelete(d)}
              onExport={() => actions.exportDokument(d)}
            />
          ))}
          {gefiltert.length > shown && (
            <Button variant="subtle" onClick={() => setShown((n) => n + PAGE)}>
              Weitere anzeigen ({gefiltert.length - shown})
            </Button>
          )}
        </Stack>
      </QueryView>
      {actions.dialog}
    </Stack>
  );
}
