import { Card, Stack, Text, Title } from '@mantine/core';
import { useNavigate } from 'react-router';

import { useCreatePatient } from '../../api/mutations';
import type { NewPatient } from '../../api/types';
import { BackButton } from '../../components/BackButton';
import { PatientForm } from './PatientForm';
import { notifyFailure, notifySuccess } from '../../lib/notify';
import { routeTo } from '../../routes';
import { allowLeaving } from '../../state/unsavedWork';

export function PatientNeuPage() {
  const navigate = useNavigate();
  const create = useCreatePatient();
  const submit = (patient: NewPatient) =>
    create.mutate(patient, {
      onSuccess: (id) => {
        notifySuccess('Patient angelegt', `${patient.name} wurde erfolgreich angelegt.`);
        allowLeaving();
        navigate(routeTo('PATIENT_DETAIL', id));
      },
      onError: () => notifyFailure('Fehler', 'Patient konnte nicht angelegt werden.'),
    });
  return (
    <Stack gap="md">
      <BackButton to={routeTo('PATIENTEN')} />
      <div>
        <Title order={2}>Neuer Patient</Title>
        <Text c="dimmed">Erfassen Sie einen neuen Patienten</Text>
      </div>
      <Card withBorder padding="lg">
        <PatientForm onSubmit={submit} onCancel={() => navigate(routeTo('PATIENTEN'))} busy={create.isPending} />
      </Card>
    </Stack>
  );
}
