import { useNavigate } from 'react-router';

import { useDokumenteByPatient } from '../../api/queries';
import { ListCard } from '../../components/ListCard';
import { routeTo } from '../../routes';
import { DokumentCard } from '../../components/DokumentCard';

export function PatientDokumenteTab({ patientId }: { patientId: number }) {
  const navigate = useNavigate();
  const dokumente = useDokumenteByPatient(patientId);
  return (
    <ListCard
      title="Dokumente"
      action="Neues Dokument"
      onAction={() => navigate(`${routeTo('DOKUMENT_NEU')}?patientId=${patientId}`)}
      query={dokumente}
      loadingText="Dokumente werden geladen..."
      emptyTitle="Keine Dokumente"
      emptyText="Dieser Patient hat noch keine Dokumente."
    >
      {dokumente.data.map((d) => (
        <DokumentCard
          key={d.id}
          dokument={d}
          onOpen={() => navigate(routeTo('DOKUMENT_DETAIL', d.id))}
          onEdit={() => navigate(`${routeTo('DOKUMENT_DETAIL', d.id)}?edit=true`)}
        />
      ))}
    </ListCard>
  );
}
