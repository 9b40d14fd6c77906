import { Button, Group, SimpleGrid, Stack, TextInput } from '@mantine/core';
import { useMemo } from 'react';

import type { NewPatient, Patient } from '../../api/types';
import { useSchemaForm } from '../../lib/form';
import { todayIso } from '../../lib/format';
import { patientSchema, patientValues, toNewPatient, type PatientValues } from './patientenRules';
import { NumberField } from '../../components/CheckedTextField';
import { DateField } from '../../components/DateField';

export interface PatientFormProps {
  initial?: Patient | null;
  /** Sends the patient; a promise resolving false or failing means it was refused. */
  onSubmit: (patient: NewPatient) => unknown;
  onCancel: () => void;
  busy?: boolean;
}

export function PatientForm({ initial, onSubmit, onCancel, busy = false }: PatientFormProps) {
  const schema = useMemo(() => patientSchema(), []);
  const { values, errors, setField, submit } = useSchemaForm(
    schema,
    () => patientValues(initial),
    initial ? { key: `patient:${initial.id}`, label: 'Patient bearbeiten' } : { key: 'patient-neu', label: 'Neuer Patient' },
  );

  const set = (key: keyof PatientValues) => (value: string) => setField(key, value);
  const text = (key: keyof PatientValues) => ({
    value: values[key],
    onChange: (e: React.ChangeEvent<HTMLInputElement>) => set(key)(e.currentTarget.value),
    error: errors[key],
  });

  return (
    <form noValidate onSubmit={submit((checked) => onSubmit(toNewPatient(checked)))}>
      <Stack gap="md">
        <TextInput label="Name" required placeholder="Vor- und Nachname" autoFocus={!initial} {...text('name')} />
        <DateField
          label="Geburtsdatum"
          required
          placeholder="Geburtsdatum wählen"
          minDate="1900-01-01"
          maxDate={todayIso()}
          value={values.geburtsdatum}
          onChange={set('geburtsdatum')}
          error={errors.geburtsdatum}
        />
        <SimpleGrid cols={{ base: 1, sm: 2 }}>
          <TextInput label="Telefon" placeholder="+49 123 456789" {...text('telefon')} />
          <TextInput label="E-Mail" type="email" placeholder="name@beispiel.de" {...text('email')} />
        </SimpleGrid>
        <TextInput label="Straße" required placeholder="Straße und Hausnummer" {...text('strasse')} />
        <SimpleGrid cols={{ base: 1, sm: 2 }}>
          <TextInput label="PLZ" required placeholder="12345" maxLength={5} {...text('plz')} />
          <TextInput label="Ort" required placeholder="Stadt" {...text('ort')} />
        </SimpleGrid>
        <NumberField
          label="Steigerungsfaktor"
          description="Individueller Faktor für diesen Patienten (Standard: Praxis-Einstellung)"
          placeholder="z.B. 2,3"
          {...text('steigerungsfaktor')}
          onChange={set('steigerungsfaktor')}
        />
        <Group justify="flex-end">
          <Button variant="default" onClick={onCancel} disabled={busy}>
            Abbrechen
          </Button>
          <Button type="submit" loading={busy}>
            {initial ? 'Speichern' : 'Patient anlegen'}
          </Button>
        </Group>
      </Stack>
    </form>
  );
}
