import { Button, Card, Group, Pagination, SegmentedControl, Stack, Text, TextInput, Title } from '@mantine/core';
import { useDebouncedValue } from '@mantine/hooks';
import { IconPlus, IconReceipt, IconSearch } from '@tabler/icons-react';
import { useEffect, useMemo, useState } from 'react';
import { useNavigate } from 'react-router';

import { useRechnungen } from '../../api/queries';
import { EmptyState } from '../../components/EmptyState';
import { QueryView } from '../../components/QueryView';
import { routeTo } from '../../routes';
import { CancellationPairCard } from './CancellationPairCard';
import { mergedInvoiceEntries } from './cancellationPairs';
import { InvoiceCard } from './InvoiceCard';
import { entryKey, filterInvoiceEntries, invoiceCount, type InvoiceFilter } from './invoiceList';
import { useInvoiceDelete, useInvoiceStatus } from './useInvoiceActions';

// One page of cards at a time: each card reads its own total, so thousands of
// invoices never send thousands of total requests at once.
export const PAGE_SIZE = 50;

export function RechnungenPage() {
  const navigate = useNavigate();
  const rechnungen = useRechnungen();
  const [search, setSearch] = useState('');
  const [debounced] = useDebouncedValue(search, 300);
  const [filter, setFilter] = useState<InvoiceFilter>('alle');
  const [page, setPage] = useState(1);
  const { setStatus } = useInvoiceStatus();
  const del = useInvoiceDelete({ message: 'Möchten Sie diese Rechnung wirklich löschen?' });
  const entries = useMemo(() => mergedInvoiceEntries(rechnungen.data), [rechnungen.data]);
  const shown = useMemo(() => filterInvoiceEntries(entries, filter, debounced), [entries, filter, debounced]);
  const pages = Math.max(1, Math.ceil(shown.length / PAGE_SIZE));
  useEffect(() => setPage(1), [filter, debounced]);
  const visible = shown.slice((Math.min(page, pages) - 1) * PAGE_SIZE, Math.min(page, pages) * PAGE_SIZE);
  const filtered = debounced.trim().length >= 2 || filter !== 'alle';
  const neu = () => navigate(routeTo('RECHNUNG_NEU'));

  return (
    <Stack gap="md">
      <Group justify="space-between">
        <div>
          <Title order={2}>Rechnungen</Title>
          <Text c="dimmed" size="sm" data-testid="invoice-count">
            {rechnungen.isSuccess ? invoiceCount(shown.length) : '\u00a0'}
          </Text>
        </div>
        <Button leftSection={<IconPlus size={16} />} onClick={neu}>
          Neue Rechnung
        </Button>
      </Group>
      <Group wrap="nowrap">
        <TextInput
          style={{ flex: 1 }}
          leftSection={<IconSearch size={16} />}
          placeholder="Suchen (Nummer, Patient...)"
          value={search}
          onChange={(e) => setSearch(e.currentTarget.value)}
        />
        <SegmentedControl
          value={filter}
          onChange={(v) => setFilter(v as InvoiceFilter)}
          data={[
            { value: 'alle', label: 'Alle' },
            { value: 'offen', label: 'Offen' },
            { value: 'bezahlt', label: 'Bezahlt' },
            { value: 'entwurf', label: 'Entwurf' },
          ]}
        />
      </Group>
      <QueryView
        query={rechnungen}
        loadingText="Rechnungen werden geladen..."
        isEmpty={shown.length === 0}
        empty={
          <Card withBorder>
            <EmptyState
              icon={<IconReceipt size={30} />}
              title={filtered ? 'Keine Treffer' : 'Keine Rechnungen'}
              description={filtered ? 'Keine Rechnungen für diese Filterkriterien gefunden.' : 'Erstellen Sie eine neue Rechnung.'}
              actionLabel="Neue Rechnung"
              onAction={neu}
            />
          </Card>
        }
      >
        <Stack gap="sm" data-testid="invoice-list">
          {visible.map((e) =>
            e.kind === 'pair' ? (
              <CancellationPairCard
                key={entryKey(e)}
                original={e.pair.original}
                storno={e.pair.storno}
                onSettle={() => setStatus(e.pair.storno, 'bezahlt')}
              />
            ) : (
              <InvoiceCard
                key={entryKey(e)}
                rechnung={e.rechnung}
                onOpen={() => navigate(routeTo('RECHNUNG_DETAIL', e.rechnung.id))}
                onDelete={() => del.ask(e.rechnung)}
                onStatusChange={(status) => setStatus(e.rechnung, status)}
              />
            ),
          )}
          {pages > 1 && (
            <Group justify="center">
              <Pagination total={pages} value={Math.min(page, pages)} onChange={setPage} />
            </Group>
          )}
        </Stack>
      </QueryView>
      {del.dialog}
    </Stack>
  );
}
