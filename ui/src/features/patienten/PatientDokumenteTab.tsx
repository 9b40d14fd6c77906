import { useNavigate } from 'react-router';

import { useDokumenteByPatient } from '../../api/queries';
import { ListCard } from '../../components/ListCard';
import { routeTo } from '../../routes';
import { LetterCard } from '../dokumente/LetterCard';

export function PatientDokumenteTab({ patientId }: { patientId: number }) {
  const navigate = useNavigate();
  const dokumente = useDokumenteByPatient(patientId);
  return (
    <ListCard
      title="Dokumente"
      action="Neues Dokument"
      onAction={() => navigate(`${routeTo('DOKUMENT_NEU')}?patientId=${patientId}`)}
      loaded={dokumente.isFetched}
      query={dokumente}
      loadingText="Dokumente werden geladen..."
      emptyTitle="Keine Dokumente"
      emptyText="Dieser Patient hat noch keine Dokumente."
    >
      {dokumente.data.map((d) => (
        <LetterCard
          key={d.id}
          dokument={d}
          onOpen={() => navigate(routeTo('DOKUMENT_DETAIL', d.id))}
          onEdit={() => navigate(`${routeTo('DOKUMENT_DETAIL', d.id)}?edit=true`)}
        />
      ))}
    </ListCard>
  );
}
