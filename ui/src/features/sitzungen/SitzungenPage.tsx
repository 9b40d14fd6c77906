import { Group, Stack } from '@mantine/core';
import { useDebouncedValue } from '@mantine/hooks';
import { IconClipboardList } from '@tabler/icons-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate } from 'react-router';

import { useDeleteSitzung } from '../../api/mutations';
import { useSitzungenSeiten } from '../../api/queries';
import type { Sitzung } from '../../api/types';
import { ConfirmDeleteDialog } from '../../components/ConfirmDeleteDialog';
import { EmptyList } from '../../components/EmptyList';
import { FilterChoice, SearchField } from '../../components/FilterBar';
import { ListHead } from '../../components/ListHead';
import { QueryView } from '../../components/QueryView';
import { SitzungCard } from '../../components/SitzungCard';
import { notifyFailure, notifySuccess } from '../../lib/notify';
import { overlongText } from '../../lib/textLimits';
import { routeTo } from '../../routes';
import { sitzungCount, sitzungenFilter, type AbrechnungFilter, type DokuFilter } from './sitzungenRules';

/** Asks for more when the end of the list scrolls into view, and again after each page while it stays there. */
function MoreOnScroll({ onMore, pages }: { onMore: () => void; pages: number }) {
  const end = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = end.current;
    if (!el || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) onMore();
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [onMore, pages]);
  return <div ref={end} style={{ height: 1 }} data-testid="list-more" />;
}

export function SitzungenPage() {
  const navigate = useNavigate();
  const [search, setSearch] = useState('');
  const [debounced] = useDebouncedValue(search, 300);
  const [billing, setBilling] = useState<AbrechnungFilter>('alle');
  const [doku, setDoku] = useState<DokuFilter>('alle');
  const [deleting, setDeleting] = useState<Sitzung | null>(null);
  // The host filters, searches, orders and counts; the page reads the sessions it shows, page by page.
  // A key beyond its limit is named at the field and not sent.
  const tooLong = overlongText('get_sitzungen_seite', 'suche', search);
  const suche = overlongText('get_sitzungen_seite', 'suche', debounced) ? '' : debounced;
  const filter = useMemo(() => sitzungenFilter(billing, doku, suche), [billing, doku, suche]);
  const sitzungen = useSitzungenSeiten(filter);
  const remove = useDeleteSitzung();
  const pages = sitzungen.data?.pages;
  const shown = useMemo(() => pages?.flatMap((p) => p.sitzungen) ?? [], [pages]);
  const total = pages?.[0]?.gesamt ?? 0;
  const filtered = debounced !== '' || billing !== 'alle' || doku !== 'alle';
  const { hasNextPage, isFetchingNextPage, fetchNextPage } = sitzungen;
  const more = useCallback(() => {
    if (hasNextPage && !isFetchingNextPage) void fetchNextPage();
  }, [hasNextPage, isFetchingNextPage, fetchNextPage]);
  // Typing in the search field repaints nothing until the list itself changes.
  const cards = useMemo(() => {
    const open = (s: Sitzung) => navigate(routeTo('SITZUNG_DETAIL', s.id));
    return (
      <Stack gap="sm">
        {shown.map((s) => (
          <SitzungCard key={s.id} sitzung={s} onOpen={() => open(s)} onEdit={() => open(s)} onDelete={() => setDeleting(s)} />
        ))}
      </Stack>
    );
  }, [shown, navigate]);

  const confirmDelete = () => {
    if (!deleting) return;
    remove.mutate(deleting.id, {
      onSuccess: () => {
        notifySuccess('Sitzung gelöscht', 'Die Sitzung wurde erfolgreich gelöscht.');
        setDeleting(null);
      },
      onError: () => notifyFailure('Fehler', 'Sitzung konnte nicht gelöscht werden.'),
    });
  };

  return (
    <Stack gap="md">
      <ListHead
        title="Sitzungen"
        count={sitzungen.isSuccess ? sitzungCount(total) : undefined}
        hideCountWhileLoading
        countTestId="sitzungen-count"
      />
      <SearchField placeholder="Suchen (Patient, GOÄ-Code...)" value={search} onChange={setSearch} error={tooLong} />
      <Group>
        <FilterChoice
          value={billing}
          onChange={setBilling}
          labels={{ alle: 'Alle', offen: 'Nicht abgerechnet', abgerechnet: 'Abgerechnet' }}
        />
        <FilterChoice value={doku} onChange={setDoku} labels={{ alle: 'Alle', dokumentiert: 'Dokumentiert', ohne: 'Ohne Doku' }} />
      </Group>
      <QueryView
        query={sitzungen}
        loadingText="Sitzungen werden geladen..."
        isEmpty={shown.length === 0}
        empty={
          <EmptyList
            icon={<IconClipboardList size={30} />}
            title="Keine Sitzungen"
            description="Sitzungen werden über Termine im Kalender erstellt."
            noHits={
              filtered && { icon: <IconClipboardList size={30} />, description: 'Keine Sitzungen für diese Filterkriterien gefunden.' }
            }
          />
        }
      >
        {cards}
        {hasNextPage && <MoreOnScroll onMore={more} pages={pages?.length ?? 0} />}
      </QueryView>
      <ConfirmDeleteDialog
        opened={deleting !== null}
        onClose={() => setDeleting(null)}
        onConfirm={confirmDelete}
        title="Sitzung löschen"
        message="Möchten Sie diese Sitzung wirklich löschen?"
        itemName={deleting ? `Sitzung vom ${deleting.datum}` : undefined}
        busy={remove.isPending}
      />
    </Stack>
  );
}
