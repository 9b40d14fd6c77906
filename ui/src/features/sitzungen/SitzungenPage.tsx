import { Group, Stack } from '@mantine/core';
import { useDebouncedValue } from '@mantine/hooks';
import { IconClipboardList } from '@tabler/icons-react';
import { useMemo, useState } from 'react';
import { useNavigate } from 'react-router';

import { useDeleteSitzung } from '../../api/mutations';
import { useSitzungen } from '../../api/queries';
import type { Sitzung } from '../../api/types';
import { ConfirmDeleteDialog } from '../../components/ConfirmDeleteDialog';
import { EmptyList } from '../../components/EmptyList';
import { FilterChoice, SearchField } from '../../components/FilterBar';
import { GrowingList } from '../../components/GrowingList';
import { ListHead } from '../../components/ListHead';
import { QueryView } from '../../components/QueryView';
import { SitzungCard } from '../../components/SitzungCard';
import { notifyFailure, notifySuccess } from '../../lib/notify';
import { routeTo } from '../../routes';
import { filterSitzungen, sitzungCount, type AbrechnungFilter, type DokuFilter } from './sitzungenRules';

export function SitzungenPage() {
  const navigate = useNavigate();
  const [search, setSearch] = useState('');
  const [debounced] = useDebouncedValue(search, 300);
  const [billing, setBilling] = useState<AbrechnungFilter>('alle');
  const [doku, setDoku] = useState<DokuFilter>('alle');
  const [deleting, setDeleting] = useState<Sitzung | null>(null);
  const sitzungen = useSitzungen();
  const remove = useDeleteSitzung();
  const shown = useMemo(() => filterSitzungen(sitzungen.data, billing, doku, debounced), [sitzungen.data, billing, doku, debounced]);
  const filtered = debounced !== '' || billing !== 'alle' || doku !== 'alle';
  // Typing in the search field repaints nothing until the filtered list itself changes.
  const cards = useMemo(() => {
    const open = (s: Sitzung) => navigate(routeTo('SITZUNG_DETAIL', s.id));
    return (
      <Stack gap="sm">
        <GrowingList
          items={shown}
          resetKey={shown}
          render={(s) => (
            <SitzungCard key={s.id} sitzung={s} onOpen={() => open(s)} onEdit={() => open(s)} onDelete={() => setDeleting(s)} />
          )}
        />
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
        count={sitzungen.isSuccess ? sitzungCount(shown.length) : undefined}
        hideCountWhileLoading
        countTestId="sitzungen-count"
      />
      <SearchField placeholder="Suchen (Patient, GOÄ-Code...)" value={search} onChange={setSearch} />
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
