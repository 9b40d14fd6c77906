import { Menu } from '@mantine/core';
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
      <div className="entry-lines">
        <p className="entry-title">{patient.name}</p>
        <p className="entry-line entry-dimmed">
          {formatDate(patient.geburtsdatum)} ({formatAge(patient.geburtsdatum)}) • {patient.ort}
        </p>
        {(patient.telefon || patient.email) && (
          <div className="entry-contacts">
            {patient.telefon && (
              <span className="entry-line entry-contact">
                <IconPhone size={14} />
                {patient.telefon}
              </span>
            )}
            {patient.email && (
              <span className="entry-line entry-contact">
                <IconMail size={14} />
                {patient.email}
              </span>
            )}
          </div>
        )}
      </div>
    </EntryCard>
  );
}
