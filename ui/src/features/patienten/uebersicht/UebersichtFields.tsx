import { Group, Text, TextInput } from '@mantine/core';
import { IconMail, IconMapPin, IconPhone } from '@tabler/icons-react';

import type { Patient } from '../../../api/types';
import { NumberField } from '../../../components/CheckedTextField';
import { EditableField } from '../../../components/EditableField';
import { formatAddress, formatNumber } from '../../../lib/format';
import type { PatientEditState } from '../usePatientEdit';

export interface FieldProps {
  patient: Patient;
  inPlace: PatientEditState;
}

const notSet = (
  <Text c="dimmed" size="sm">
    Nicht angegeben
  </Text>
);

/** Street, postcode and town, edited together. */
export function AdresseField({ patient: p, inPlace: { edit, change, field } }: FieldProps) {
  return (
    <EditableField
      caption="Adresse"
      {...field('adresse', 'Adresse bearbeiten')}
      editor={
        edit?.field === 'adresse' && (
          <Group gap="xs" wrap="nowrap">
            <TextInput
              size="xs"
              placeholder="Straße"
              aria-label="Straße"
              value={edit.strasse}
              onChange={(e) => change({ strasse: e.currentTarget.value })}
            />
            <TextInput
              size="xs"
              w={80}
              maxLength={5}
              placeholder="PLZ"
              aria-label="PLZ"
              value={edit.plz}
              onChange={(e) => change({ plz: e.currentTarget.value })}
            />
            <TextInput
              size="xs"
              placeholder="Ort"
              aria-label="Ort"
              value={edit.ort}
              onChange={(e) => change({ ort: e.currentTarget.value })}
            />
          </Group>
        )
      }
    >
      <IconMapPin size={16} />
      <Text size="sm">{formatAddress(p.strasse, p.plz, p.ort)}</Text>
    </EditableField>
  );
}

export function TelefonField({ patient: p, inPlace: { edit, change, field } }: FieldProps) {
  return (
    <EditableField
      caption="Telefon"
      {...field('telefon', 'Telefon bearbeiten')}
      editor={
        edit?.field === 'telefon' && (
          <TextInput
            w={200}
            placeholder="+49 123 456789"
            aria-label="Telefon"
            value={edit.telefon}
            onChange={(e) => change({ telefon: e.currentTarget.value })}
          />
        )
      }
    >
      <IconPhone size={16} />
      {p.telefon ? <Text size="sm">{p.telefon}</Text> : notSet}
    </EditableField>
  );
}

export function EmailField({ patient: p, inPlace: { edit, change, field } }: FieldProps) {
  return (
    <EditableField
      caption="E-Mail"
      {...field('email', 'E-Mail bearbeiten')}
      editor={
        edit?.field === 'email' && (
          <TextInput
            type="email"
            w={250}
            placeholder="name@beispiel.de"
            aria-label="E-Mail"
            value={edit.email}
            onChange={(e) => change({ email: e.currentTarget.value })}
          />
        )
      }
    >
      <IconMail size={16} />
      {p.email ? <Text size="sm">{p.email}</Text> : notSet}
    </EditableField>
  );
}

/** The patient's own factor; without one the practice's applies. */
export function FaktorField({ patient: p, inPlace: { edit, change, field } }: FieldProps) {
  return (
    <EditableField
      caption="Steigerungsfaktor"
      {...field('steigerungsfaktor', 'Steigerungsfaktor bearbeiten')}
      editor={
        edit?.field === 'steigerungsfaktor' && (
          <NumberField
            w={120}
            placeholder="z.B. 2,3"
            aria-label="Steigerungsfaktor"
            value={edit.steigerungsfaktor}
            onChange={(v) => change({ steigerungsfaktor: v })}
          />
        )
      }
    >
      <Text size="sm">{p.steigerungsfaktor ? formatNumber(p.steigerungsfaktor) : 'Standard (Praxis-Einstellung)'}</Text>
    </EditableField>
  );
}
