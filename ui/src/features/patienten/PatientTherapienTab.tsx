import { Modal } from '@mantine/core';
import { useNavigate } from 'react-router';

import { useCreateTherapie } from '../../api/mutations';
import { useTherapienByPatient } from '../../api/queries';
import type { NewTherapie, Patient } from '../../api/types';
import { closeAsking } from '../../components/askDiscard';
import { ListCard } from '../../components/ListCard';
import { useKeptState } from '../../lib/form';
import { notifyFailure, notifySuccess } from '../../lib/notify';
import { routeTo } from '../../routes';
import { TherapieCard } from '../../components/TherapieCard';
import { TherapieForm } from '../../components/TherapieForm';
import { allowLeaving } from '../../state/unsavedWork';

export function PatientTherapienTab({ patient: p }: { patient: Patient }) {
  const navigate = useNavigate();
  const therapien = useTherapienByPatient(p.id);
  // Open over a lock when it was open before: its form brings back what was typed.
  const [neueTherapie, setNeueTherapie] = useKeptState({ key: `therapie-neu-offen:${p.id}` }, false);
  const createTherapie = useCreateTherapie();

  const submitTherapie = (t: NewTherapie) =>
    createTherapie.mutate(t, {
      onSuccess: (newId) => {
        notifySuccess('Therapie angelegt', 'Die Therapie wurde erfolgreich angelegt.');
        setNeueTherapie(false);
        allowLeaving();
        navigate(routeTo('THERAPIE_DETAIL', newId));
      },
      onError: () => notifyFailure('Fehler', 'Therapie konnte nicht angelegt werden.'),
    });

  return (
    <>
      <ListCard
        title="Therapien"
        action="Neue Therapie"
        onAction={() => setNeueTherapie(true)}
        query={therapien}
        loadingText="Therapien werden geladen..."
        emptyTitle="Keine Therapien"
        emptyText="Dieser Patient hat noch keine Therapien."
      >
        {therapien.data.map((t) => (
          <TherapieCard key={t.id} therapie={t} showPatientName={false} onOpen={() => navigate(routeTo('THERAPIE_DETAIL', t.id))} />
        ))}
      </ListCard>
      <Modal
        opened={neueTherapie}
        onClose={closeAsking([`therapie-neu:${p.id}`], () => setNeueTherapie(false))}
        size="lg"
        title={`Neue Therapie für ${p.name}`}
      >
        <TherapieForm
          patientId={p.id}
          geburtsdatum={p.geburtsdatum}
          onSubmit={submitTherapie}
          onCancel={() => setNeueTherapie(false)}
          busy={createTherapie.isPending}
        />
      </Modal>
    </>
  );
}
