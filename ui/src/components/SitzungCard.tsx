import { Badge, Group, Menu, Stack, Text } from '@mantine/core';
import { IconEye, IconPencil, IconTrash } from '@tabler/icons-react';

import { EntryCard } from './EntryCard';
import type { Sitzung } from '../api/types';
import { formatDate, formatTime } from '../lib/format';
import { CardMenu } from './CardMenu';
import { SitzungStatusBadges } from './StatusBadge';

export interface SitzungCardProps {
  sitzung: Sitzung;
  onOpen?: () => void;
  onEdit?: () => void;
  onDelete?: () => void;
  showPatientName?: boolean;
  showActions?: boolean;
}

export function SitzungCard({ sitzung: s, onOpen, onEdit, onDelete, showPatientName = true, showActions = true }: SitzungCardProps) {
  return (
    <EntryCard
      testId="sitzung-card"
      onOpen={onOpen}
      aside={
        showActions && (
          <CardMenu>
            <Menu.Item leftSection={<IconEye size={14} />} onClick={onOpen}>
              Anzeigen
            </Menu.Item>
            <Menu.Item leftSection={<IconPencil size={14} />} onClick={onEdit} disabled={!onEdit}>
              Bearbeiten
            </Menu.Item>
            {!s.istAbgerechnet && (
              <>
                <Menu.Divider />
                <Menu.Item color="red" leftSection={<IconTrash size={14} />} onClick={onDelete} disabled={!onDelete}>
                  Löschen
                </Menu.Item>
              </>
            )}
          </CardMenu>
        )
      }
    >
      <Stack gap={4}>
        <Group gap="xs">
          {showPatientName && <Text fw={600}>{s.patientName}</Text>}
          <Badge variant="light" color="blue">
            {s.goaCode}
          </Badge>
          <SitzungStatusBadges datum={s.datum} istAbgerechnet={s.istAbgerechnet} dokumentation={s.dokumentation} />
        </Group>
        <Text size="sm" c="dimmed">
          {formatDate(s.datum)} {formatTime(s.uhrzeit)} Uhr
        </Text>
        {s.dokumentation && (
          <Text size="sm" c="dimmed" lineClamp={2}>
            {s.dokumentation}
          </Text>
        )}
      </Stack>
    </EntryCard>
  );
}
