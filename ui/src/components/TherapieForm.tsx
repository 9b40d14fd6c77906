import { Button, Group, NumberInput, Select, Stack, Text, Textarea, TextInput } from '@mantine/core';
import { type FormEvent } from 'react';

import type { NewTherapie, Therapie } from '../api/types';
import { useSchemaForm } from '../lib/form';
import { therapieSchema, therapieValues, toNewTherapie, type TherapieValues } from '../lib/therapienRules';
import { DateField } from './DateField';

export const THERAPIE_STATUS_OPTIONS = [
  { value: 'laufend', label: 'Laufend' },
  { value: 'beendet', label: 'Beendet' },
];

export interface TherapieFormProps {
  initial?: Therapie | null;
  patientId: number;
  onSubmit: (therapie: NewTherapie) => void;
  onCancel: () => void;
  busy?: boolean;
}

export function TherapieForm({ initial, patientId, onSubmit, onCancel, busy = false }: TherapieFormProps) {
  const { values, errors, setField, validate } = useSchemaForm(therapieSchema, () => therapieValues(patientId, initial));

  const set = (key: keyof TherapieValues) => (value: string) => setField(key, value);

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const checked = validate();
    if (checked) onSubmit(toNewTherapie(checked));
  };

  return (
    <form onSubmit={submit}>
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
        <NumberInput
          label="Geplante Sitzungen"
          description="Anzahl der geplanten Sitzungen (optional)"
          placeholder="z.B. 25"
          min={1}
          clampBehavior="none"
          allowDecimal={false}
          value={values.geplanteSitzungen}
          onChange={(v) => set('geplanteSitzungen')(String(v))}
          error={errors.geplanteSitzungen}
        />
        <TextInput
          label="Diagnose (ICD-10)"
          placeholder="z.B. F32.1"
          description="ICD-10 Diagnoseschlüssel"
          value={values.diagnoseIcd10}
          onChange={(e) => set('diagnoseIcd10')(e.currentTarget.value)}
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
