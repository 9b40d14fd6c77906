import { Stack, Tabs, Text, TextInput, Title } from '@mantine/core';
import { useParams } from 'react-router';

import { useDokumenteByPatient, usePatient, useRechnungenByPatient, useTherapienByPatient } from '../../api/queries';
import type { Patient } from '../../api/types';
import { BackButton, RecordState } from '../../components/BackButton';
import { DateField } from '../../components/DateField';
import { EditableField } from '../../components/EditableField';
import { useKeptState } from '../../lib/form';
import { formatAge, formatDate, todayIso } from '../../lib/format';
import { parseRouteId, routeTo } from '../../routes';
import { PatientAkteTab } from './PatientAkteTab';
import { PatientDokumenteTab } from './PatientDokumenteTab';
import { PatientEinwilligungenTab } from './PatientEinwilligungenTab';
import { PatientRechnungenTab } from './PatientRechnungenTab';
import { PatientTherapienTab } from './PatientTherapienTab';
import { PatientUebersichtTab } from './PatientUebersichtTab';
import { usePatientEdit } from './usePatientEdit';

export function PatientDetailPage() {
  const id = parseRouteId(useParams().id);
  const patient = usePatient(Number.isNaN(id) ? 0 : id);
  if (patient.data) return <PatientDetail patient={patient.data} />;
  return <RecordState id={id} read={patient} back={routeTo('PATIENTEN')} noun="Patient" loadingText="Patient wird geladen..." />;
}

/** A tab's caption with the number of entries once they are read. */
const counted = (title: string, read: { isSuccess: boolean; data: unknown[] }) =>
  read.isSuccess ? `${title} (${read.data.length})` : title;

function PatientDetail({ patient: p }: { patient: Patient }) {
  const therapien = useTherapienByPatient(p.id);
  const rechnungen = useRechnungenByPatient(p.id);
  const dokumente = useDokumenteByPatient(p.id);
  const inPlace = usePatientEdit(p);
  const { edit, change, field } = inPlace;
  // The tab open at a lock is open again after it, with what its dialogs held.
  const [tab, setTab] = useKeptState({ key: `patient-tab:${p.id}` }, 'uebersicht');

  return (
    <Stack gap="md">
      <BackButton to={routeTo('PATIENTEN')} />
      <Stack gap={4}>
        <EditableField
          {...field('name', 'Name bearbeiten')}
          editor={
            edit?.field === 'name' && (
              <TextInput
                size="lg"
                w={300}
                autoFocus
                aria-label="Name"
                value={edit.name}
                onChange={(e) => change({ name: e.currentTarget.value })}
              />
            )
          }
        >
          <Title order={2}>{p.name}</Title>
        </EditableField>
        <EditableField
          {...field('geburtsdatum', 'Geburtsdatum bearbeiten')}
          editor={
            edit?.field === 'geburtsdatum' && (
              <DateField
                aria-label="Geburtsdatum"
                minDate="1900-01-01"
                maxDate={todayIso()}
                value={edit.geburtsdatum}
                onChange={(v) => change({ geburtsdatum: v })}
              />
            )
          }
        >
          <Text c="dimmed">
            {formatDate(p.geburtsdatum)} ({formatAge(p.geburtsdatum)})
          </Text>
        </EditableField>
      </Stack>

      <Tabs value={tab} onChange={(v) => v && setTab(v)} keepMounted={false}>
        <Tabs.List>
          <Tabs.Tab value="uebersicht">Übersicht</Tabs.Tab>
          <Tabs.Tab value="therapien">{counted('Therapien', therapien)}</Tabs.Tab>
          <Tabs.Tab value="rechnungen">{counted('Rechnungen', rechnungen)}</Tabs.Tab>
          <Tabs.Tab value="dokumente">{counted('Dokumente', dokumente)}</Tabs.Tab>
          <Tabs.Tab value="einwilligungen">Einwilligungen</Tabs.Tab>
          <Tabs.Tab value="akte">Patientenakte</Tabs.Tab>
        </Tabs.List>

        <Tabs.Panel value="uebersicht" pt="md">
          <PatientUebersichtTab patient={p} inPlace={inPlace} />
        </Tabs.Panel>
        <Tabs.Panel value="therapien" pt="md">
          <PatientTherapienTab patient={p} />
        </Tabs.Panel>
        <Tabs.Panel value="rechnungen" pt="md">
          <PatientRechnungenTab patientId={p.id} />
        </Tabs.Panel>
        <Tabs.Panel value="dokumente" pt="md">
          <PatientDokumenteTab patientId={p.id} />
        </Tabs.Panel>
        <Tabs.Panel value="einwilligungen" pt="md">
          <PatientEinwilligungenTab patientId={p.id} />
        </Tabs.Panel>
        <Tabs.Panel value="akte" pt="md">
          <PatientAkteTab patientId={p.id} />
        </Tabs.Panel>
      </Tabs>
    </Stack>
  );
}
