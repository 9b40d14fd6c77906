import { Group, Pagination, Stack } from '@mantine/core';
import { useDebouncedValue } from '@mantine/hooks';
import { IconReceipt } from '@tabler/icons-react';
import { memo, useMemo, useRef, useState } from 'react';
import { useNavigate } from 'react-router';

import { useRechnungen } from '../../api/queries';
import type { Rechnung, RechnungStatus } from '../../api/types';
import { EmptyList } from '../../components/EmptyList';
import { FilterBar } from '../../components/FilterBar';
import { ListHead } from '../../components/ListHead';
import { QueryView } from '../../components/QueryView';
import { routeTo } from '../../routes';
import { StornoPairCard } from '../../components/StornoPairCard';
import { mergedRechnungEntries } from '../../lib/stornoPairs';
import { RechnungCard } from '../../components/RechnungCard';
import { entryKey, filterRechnungEntries, rechnungCount, type RechnungFilter } from './rechnungList';
import { useRechnungDelete, useRechnungStatus } from '../../components/useRechnungActions';

// One page of cards at a time: each card reads its own total, so thousands of
// invoices never send thousands of total requests at once.
export const PAGE_SIZE = 50;

interface ListActions {
  open: (r: Rechnung) => void;
  remove: (r: Rechnung) => void;
  setStatus: (r: Rechnung, status: RechnungStatus) => void;
}

// A card whose invoice is unchanged is not drawn again when the filter, the
// search text or the page changes around it (the invoices keep their identity
// between reads of an unchanged list).
const ListedRechnung = memo(function ListedRechnung({ rechnung, actions }: { rechnung: Rechnung; actions: ListActions }) {
  return (
    <RechnungCard
      rechnung={rechnung}
      onOpen={() => actions.open(rechnung)}
      onDelete={() => actions.remove(rechnung)}
      onStatusChange={(status) => actions.setStatus(rechnung, status)}
    />
  );
});

const ListedPair = memo(function ListedPair({ original, storno, actions }: { original: Rechnung; storno: Rechnung; actions: ListActions }) {
  return <StornoPairCard original={original} storno={storno} onSettle={() => actions.setStatus(storno, 'bezahlt')} />;
});

/**
 * One page of the entries shown; back to the first page in the same render that
 * shows other entries (`listKey`: a new filter or search).
 */
function usePage<T>(shown: readonly T[], listKey: string) {
  const [page, setPage] = useState(1);
  const pages = Math.max(1, Math.ceil(shown.length / PAGE_SIZE));
  const [shownKey, setShownKey] = useState(listKey);
  if (shownKey !== listKey) {
    setShownKey(listKey);
    setPage(1);
  }
  const current = Math.min(page, pages);
  return { page: current, pages, setPage, visible: shown.slice((current - 1) * PAGE_SIZE, current * PAGE_SIZE) };
}

/** The cards' actions, one object for the page's life (a memoised card is not drawn again for new closures), and the delete's dialog. */
function useListActions() {
  const navigate = useNavigate();
  const { setStatus } = useRechnungStatus();
  const del = useRechnungDelete({ message: 'Möchten Sie diese Rechnung wirklich löschen?' });
  const latest = useRef<ListActions>(null as unknown as ListActions);
  latest.current = { open: (r) => navigate(routeTo('RECHNUNG_DETAIL', r.id)), remove: del.ask, setStatus };
  const actions = useMemo<ListActions>(
    () => ({
      open: (r) => latest.current.open(r),
      remove: (r) => latest.current.remove(r),
      setStatus: (r, status) => latest.current.setStatus(r, status),
    }),
    [],
  );
  return { actions, dialog: del.dialog };
}

export function RechnungenPage() {
  const navigate = useNavigate();
  const rechnungen = useRechnungen();
  const [search, setSearch] = useState('');
  const [debounced] = useDebouncedValue(search, 300);
  const [filter, setFilter] = useState<RechnungFilter>('alle');
  const { actions, dialog } = useListActions();
  const entries = useMemo(() => mergedRechnungEntries(rechnungen.data), [rechnungen.data]);
  const shown = useMemo(() => filterRechnungEntries(entries, filter, debounced), [entries, filter, debounced]);
  const { page, pages, setPage, visible } = usePage(shown, `${filter}|${debounced}`);
  const filtered = debounced.trim().length >= 2 || filter !== 'alle';
  const neu = () => navigate(routeTo('RECHNUNG_NEU'));
  const emptyLook = { icon: <IconReceipt size={30} />, actionLabel: 'Neue Rechnung', onAction: neu };

  return (
    <Stack gap="md">
      <ListHead
        title="Rechnungen"
        count={rechnungen.isSuccess ? rechnungCount(shown.length) : undefined}
        countTestId="invoice-count"
        actionLabel="Neue Rechnung"
        onAction={neu}
      />
      <FilterBar
        placeholder="Suchen (Nummer, Patient...)"
        search={search}
        onSearch={setSearch}
        filter={filter}
        onFilter={setFilter}
        filters={{ alle: 'Alle', offen: 'Offen', bezahlt: 'Bezahlt', entwurf: 'Entwurf' }}
      />
      <QueryView
        query={rechnungen}
        loadingText="Rechnungen werden geladen..."
        isEmpty={shown.length === 0}
        empty={
          <EmptyList
            {...emptyLook}
            title="Keine Rechnungen"
            description="Erstellen Sie eine neue Rechnung."
            noHits={filtered && { ...emptyLook, description: 'Keine Rechnungen für diese Filterkriterien gefunden.' }}
          />
        }
      >
        <Stack gap="sm" data-testid="invoice-list">
          {visible.map((e) =>
            e.kind === 'pair' ? (
              <ListedPair key={entryKey(e)} original={e.pair.original} storno={e.pair.storno} actions={actions} />
            ) : (
              <ListedRechnung key={entryKey(e)} rechnung={e.rechnung} actions={actions} />
            ),
          )}
          {pages > 1 && (
            <Group justify="center">
              <Pagination total={pages} value={page} onChange={setPage} />
            </Group>
          )}
        </Stack>
      </QueryView>
      {dialog}
    </Stack>
  );
}
