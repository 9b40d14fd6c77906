import { useNavigate } from 'react-router';

import { useRechnungenByPatient } from '../../api/queries';
import { ListCard } from '../../components/ListCard';
import { QueryView } from '../../components/QueryView';
import { routeTo } from '../../routes';
import { StornoPairCard } from '../../components/StornoPairCard';
import { mergedRechnungEntries } from '../../lib/stornoPairs';
import { RechnungCard } from '../../components/RechnungCard';
import { useRechnungDelete, useRechnungStatus } from '../../components/useRechnungActions';

export function PatientRechnungenTab({ patientId }: { patientId: number }) {
  const navigate = useNavigate();
  const rechnungen = useRechnungenByPatient(patientId);
  const { setStatus } = useRechnungStatus();
  const del = useRechnungDelete({ message: 'Möchten Sie diese Rechnung wirklich löschen?' });
  const neu = () => navigate(`${routeTo('RECHNUNG_NEU')}?patientId=${patientId}`);

  return (
    <>
      <ListCard
        title="Rechnungen"
        action="Neue Rechnung"
        onAction={neu}
        query={rechnungen}
        loadingText="Rechnungen werden geladen..."
        emptyTitle="Keine Rechnungen"
        emptyText="Dieser Patient hat noch keine Rechnungen."
      >
        {rechnungen.isError ? (
          // A failed read shows its error with "Erneut versuchen", never the empty state.
          <QueryView query={rechnungen}>{null}</QueryView>
        ) : (
          mergedRechnungEntries(rechnungen.data).map((e) =>
            e.kind === 'pair' ? (
              <StornoPairCard
                key={`pair-${e.pair.original.id}`}
                original={e.pair.original}
                storno={e.pair.storno}
                onSettle={() => setStatus(e.pair.storno, 'bezahlt')}
              />
            ) : (
              <RechnungCard
                key={e.rechnung.id}
                rechnung={e.rechnung}
                onOpen={() => navigate(routeTo('RECHNUNG_DETAIL', e.rechnung.id))}
                onDelete={() => del.ask(e.rechnung)}
                onStatusChange={(status) => setStatus(e.rechnung, status)}
              />
            ),
          )
        )}
      </ListCard>
      {del.dialog}
    </>
  );
}
