import { Button, Group, Select, Stack, Text, Textarea } from '@mantine/core';
import { useState } from 'react';

import type { NewTherapie, Therapie } from '../api/types';
import { useSchemaForm } from '../lib/form';
import { therapieSchema, therapieStartRange, therapieValues, toNewTherapie, type TherapieValues } from '../lib/therapienRules';
import { validIcd10 } from '../lib/fieldRules';
import { CheckedTextField, NumberField } from './CheckedTextField';
import { DateField } from './DateField';

export const THERAPIE_STATUS_OPTIONS = [
  { value: 'laufend', label: 'Laufend' },
  { value: 'beendet', label: 'Beendet' },
];

export interface TherapieFormProps {
  initial?: Therapie | null;
  patientId: number;
  /** Sends the therapy; a promise resolving false or failing means it was refused. */
  onSubmit: (therapie: NewTherapie) => unknown;
  onCancel: () => void;
  busy?: boolean;
  /** The patient's birth date, the earliest start. */
  geburtsdatum?: string;
}

export function TherapieForm({ initial, patientId, onSubmit, onCancel, busy = false, geburtsdatum }: TherapieFormProps) {
  const [range] = useState(() => therapieStartRange(geburtsdatum));
  const { values, errors, setField, submit } = useSchemaForm(
    therapieSchema,
    () => therapieValues(patientId, initial),
    initial
      ? { key: `therapie:${initial.id}`, label: 'Therapie bearbeiten' }
      : { key: `therapie-neu:${patientId}`, label: 'Neue Therapie' },
  );

  const set = (key: keyof TherapieValues) => (value: string) => setField(key, value);

  return (
    <form noValidate onSubmit={submit((checked) => onSubmit(toNewTherapie(checked)))}>
      <Stack gap="md">
        {errors.patientId && (
          <Text c="red" size="sm">
            {errors.patientId}
          </Text>
        )}
        <DateField
          label="Startdatum"
          required
          placeholder="Startdatum wählen"
          minDate={range.min}
          maxDate={range.max}
          value={values.startDatum}
          onChange={set('startDatum')}
          error={errors.startDatum}
        />
        <Select
          label="Status"
          required
          data={THERAPIE_STATUS_OPTIONS}
          value={values.status}
          onChange={(v) => v && set('status')(v)}
          allowDeselect={false}
          error={errors.status}
        />
        {values.status === 'beendet' && (
          <DateField
            label="Enddatum"
            placeholder="Enddatum wählen"
            minDate={values.startDatum || undefined}
            value={values.endDatum}
            onChange={set('endDatum')}
            error={errors.endDatum}
          />
        )}
        <NumberField
          label="Geplante Sitzungen"
          description="Anzahl der geplanten Sitzungen (optional)"
          placeholder="z.B. 25"
          value={values.geplanteSitzungen}
          onChange={set('geplanteSitzungen')}
          error={errors.geplanteSitzungen}
        />
        <CheckedTextField
          label="Diagnose (ICD-10)"
          placeholder="z.B. F32.1"
          description="ICD-10 Diagnoseschlüssel"
          value={values.diagnoseIcd10}
          check={validIcd10}
          onChange={set('diagnoseIcd10')}
          error={errors.diagnoseIcd10}
        />
        <Textarea
          label="Notizen"
          minRows={3}
          autosize
          placeholder="Zusätzliche Notizen zur Therapie..."
          value={values.notizen}
          onChange={(e) => set('notizen')(e.currentTarget.value)}
          error={errors.notizen}
        />
        <Group justify="flex-end">
          <Button variant="default" onClick={onCancel} disabled={busy}>
            Abbrechen
          </Button>
          <Button type="submit" loading={busy}>
            {initial ? 'Speichern' : 'Therapie anlegen'}
          </Button>
        </Group>
      </Stack>
    </form>
  );
}
