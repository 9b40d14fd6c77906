import { Badge, Card, Group, Select, Stack, Text, Textarea, Title } from '@mantine/core';

import { useUpdateTherapie } from '../../api/mutations';
import { usePatient } from '../../api/queries';
import type { NewTherapie, Therapie } from '../../api/types';
import { CheckedTextField, NumberField } from '../../components/CheckedTextField';
import { DateField } from '../../components/DateField';
import { EditableField, useInPlaceEdit } from '../../components/EditableField';
import { SitzungenProgress } from '../../components/SitzungenProgress';
import { StatusBadge } from '../../components/StatusBadge';
import { THERAPIE_STATUS_OPTIONS } from '../../components/TherapieForm';
import { isIsoDate, validIcd10 } from '../../lib/fieldRules';
import { formatDate } from '../../lib/format';
import {
  openTherapieEdit,
  therapieEditRecord,
  therapieProgress,
  therapieStartRange,
  type TherapieEdit,
  type TherapieEditField,
} from '../../lib/therapienRules';

/** The in-place editing of one therapy, one field at a time over both cards. */
export function useTherapieEdit(t: Therapie) {
  const update = useUpdateTherapie();
  const {
    edit,
    change,
    field: editable,
  } = useInPlaceEdit<TherapieEdit, { therapie: NewTherapie }>(
    'Therapie bearbeiten',
    (name) => openTherapieEdit(t, name),
    (e) => therapieEditRecord(t, e),
    (record, handlers) => update.mutate({ id: t.id, therapie: record.therapie }, handlers),
    update.isPending,
  );
  const field = (name: TherapieEditField, caption: string) => ({ caption, ...editable(name, `${caption} bearbeiten`) });
  return { edit, change, field };
}

type TherapieEditState = ReturnType<typeof useTherapieEdit>;

interface CardProps {
  therapie: Therapie;
  editing: TherapieEditState;
}

const dimmed = (text: string) => (
  <Text c="dimmed" size="sm">
    {text}
  </Text>
);

/** Start, status, diagnosis and notes, each edited in place. */
export function DetailsCard({ therapie: t, editing }: CardProps) {
  const { edit, change, field } = editing;
  return (
    <Card withBorder padding="lg">
      <Stack gap="md">
        <Title order={4}>Details</Title>
        <EditableField
          {...field('startDatum', 'Startdatum')}
          editor={
            edit?.field === 'startDatum' && (
              <StartDatumEditor therapie={t} value={edit.startDatum} onChange={(v) => change({ startDatum: v })} />
            )
          }
        >
          <Text fw={500}>{formatDate(t.startDatum)}</Text>
        </EditableField>
        <EditableField {...field('status', 'Status')} editor={edit?.field === 'status' && <StatusEditor therapie={t} editing={editing} />}>
          <StatusBadge kind="therapie" value={t.status} />
          {t.endDatum && <Text size="sm">(bis {formatDate(t.endDatum)})</Text>}
        </EditableField>
        <EditableField
          {...field('diagnoseIcd10', 'Diagnose (ICD-10)')}
          editor={
            edit?.field === 'diagnoseIcd10' && (
              <CheckedTextField
                w={120}
                placeholder="z.B. F32.1"
                aria-label="Diagnose (ICD-10)"
                check={validIcd10}
                value={edit.diagnoseIcd10}
                onChange={(v) => change({ diagnoseIcd10: v })}
              />
            )
          }
        >
          {t.diagnoseIcd10 ? (
            <Badge variant="outline" color="gray">
              {t.diagnoseIcd10}
            </Badge>
          ) : (
            dimmed('Nicht angegeben')
          )}
        </EditableField>
        <EditableField
          {...field('notizen', 'Notizen')}
          editor={
            edit?.field === 'notizen' && (
              <Textarea
                style={{ flex: 1 }}
                autosize
                minRows={2}
                placeholder="Zusätzliche Notizen..."
                aria-label="Notizen"
                value={edit.notizen}
                onChange={(e) => change({ notizen: e.currentTarget.value })}
              />
            )
          }
        >
          {t.notizen ? (
            <Text size="sm" style={{ whiteSpace: 'pre-wrap' }}>
              {t.notizen}
            </Text>
          ) : (
            dimmed('Keine Notizen')
          )}
        </EditableField>
      </Stack>
    </Card>
  );
}

/** The status, and for an ended therapy its end date. */
function StatusEditor({ therapie: t, editing: { edit, change } }: CardProps) {
  if (edit?.field !== 'status') return null;
  return (
    <Group gap="xs" align="flex-end" wrap="nowrap">
      <Select
        w={150}
        aria-label="Status"
        data={THERAPIE_STATUS_OPTIONS}
        value={edit.status}
        allowDeselect={false}
        onChange={(v) => v && change({ status: v })}
      />
      {edit.status === 'beendet' && (
        <DateField label="Enddatum" minDate={t.startDatum} value={edit.endDatum} onChange={(v) => change({ endDatum: v })} />
      )}
    </Group>
  );
}

/** The planned sessions, edited in place, and how many of them are used. */
export function FortschrittCard({ therapie: t, editing: { edit, change, field } }: CardProps) {
  return (
    <Card withBorder padding="lg">
      <Stack gap="md">
        <Title order={4}>Sitzungsfortschritt</Title>
        <EditableField
          {...field('geplanteSitzungen', 'Geplante Sitzungen')}
          editor={
            edit?.field === 'geplanteSitzungen' && (
              <NumberField
                w={100}
                placeholder="z.B. 25"
                aria-label="Geplante Sitzungen"
                value={edit.geplanteSitzungen}
                onChange={(v) => change({ geplanteSitzungen: v })}
              />
            )
          }
        >
          {t.geplanteSitzungen ? <Text fw={500}>{t.geplanteSitzungen}</Text> : dimmed('Nicht festgelegt')}
        </EditableField>
        {t.geplanteSitzungen ? (
          <SitzungenVerwendet therapie={t} />
        ) : (
          dimmed('Legen Sie geplante Sitzungen fest, um den Fortschritt zu verfolgen.')
        )}
      </Stack>
    </Card>
  );
}

function SitzungenVerwendet({ therapie: t }: { therapie: Therapie }) {
  const progress = therapieProgress(t);
  return (
    <Stack gap="xs">
      <Group justify="space-between">
        <Text size="sm">Verwendet / Geplant</Text>
        <Text fw={600} c={progress.nearLimit ? 'orange' : undefined} data-testid="sitzungen-verwendet">
          {t.verwendeteSitzungen} / {t.geplanteSitzungen}
        </Text>
      </Group>
      <SitzungenProgress
        size="lg"
        used={t.verwendeteSitzungen}
        planned={t.geplanteSitzungen ?? 0}
        color={progress.nearLimit ? 'orange' : 'teal'}
      />
      {progress.nearLimit && (
        <Text size="sm" c="orange">
          Das Sitzungskontingent ist fast aufgebraucht.
        </Text>
      )}
    </Stack>
  );
}

/** The start date typed in place: from the patient's birth date to a year from today. */
function StartDatumEditor({ therapie: t, value, onChange }: { therapie: Therapie; value: string; onChange: (v: string) => void }) {
  const patient = usePatient(t.patientId);
  const range = therapieStartRange(patient.data?.geburtsdatum);
  // A day outside the range says so at once: the field holds the text typed then.
  const outside = value !== '' && !isIsoDate(value);
  return <DateField aria-label="Startdatum" minDate={range.min} maxDate={range.max} value={value} onChange={onChange} error={outside} />;
}
