import { Group, Menu, Stack, Text } from '@mantine/core';
import { IconEye, IconMail, IconPencil, IconPhone, IconTrash } from '@tabler/icons-react';

import { EntryCard } from '../../components/EntryCard';
import type { Patient } from '../../api/types';
import { formatAge, formatDate } from '../../lib/format';
import { CardMenu } from '../../components/CardMenu';

export interface PatientCardProps {
  patient: Patient;
  onOpen?: () => void;
  onEdit?: () => void;
  onDelete?: () => void;
  showActions?: boolean;
}

export function PatientCard({ patient, onOpen, onEdit, onDelete, showActions = true }: PatientCardProps) {
  return (
    <EntryCard
      testId="patient-card"
      onOpen={onOpen}
      aside={
        showActions && (
          <CardMenu>
            <Menu.Item leftSection={<IconEye size={14} />} onClick={onOpen}>
              Anzeigen
            </Menu.Item>
            <Menu.Item leftSection={<IconPencil size={14} />} onClick={onEdit}>
              Bearbeiten
            </Menu.Item>
            <Menu.Divider />
            <Menu.Item color="red" leftSection={<IconTrash size={14} />} onClick={onDelete}>
              Löschen
            </Menu.Item>
          </CardMenu>
        )
      }
    >
      <Stack gap={4}>
        <Text fw={600}>{patient.name}</Text>
        <Text size="sm" c="dimmed">
          {formatDate(patient.geburtsdatum)} ({formatAge(patient.geburtsdatum)}) • {patient.ort}
        </Text>
        {(patient.telefon || patient.email) && (
          <Group gap="md">
            {patient.telefon && (
              <Group gap={4}>
                <IconPhone size={14} />
                <Text size="sm">{patient.telefon}</Text>
              </Group>
            )}
            {patient.email && (
              <Group gap={4}>
                <IconMail size={14} />
                <Text size="sm">{patient.email}</Text>
              </Group>
            )}
          </Group>
        )}
      </Stack>
    </EntryCard>
  );
}
