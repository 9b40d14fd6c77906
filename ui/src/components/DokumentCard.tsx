import { Group, Menu, Stack, Text } from '@mantine/core';

import { EntryCard } from './EntryCard';
import type { Dokument } from '../api/types';
import { formatDate } from '../lib/format';
import { CardMenu } from './CardMenu';
import { StatusBadge } from './StatusBadge';

export interface DokumentCardProps {
  dokument: Dokument;
  onOpen?: () => void;
  onEdit?: () => void;
  onDelete?: () => void;
  onExport?: () => void;
}

export function DokumentCard({ dokument: d, onOpen, onEdit, onDelete, onExport }: DokumentCardProps) {
  const withMenu = !!(onEdit || onDelete || onExport);
  return (
    <EntryCard
      testId="letter-card"
      onOpen={onOpen}
      aside={
        withMenu && (
          <CardMenu>
            {onOpen && <Menu.Item onClick={onOpen}>Details</Menu.Item>}
            {onEdit && <Menu.Item onClick={onEdit}>Bearbeiten</Menu.Item>}
            {onExport && d.status === 'fertig' && <Menu.Item onClick={onExport}>PDF Export</Menu.Item>}
            {onDelete && (
              <>
                <Menu.Divider />
                <Menu.Item color="red" onClick={onDelete}>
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
          <Text fw={700}>{d.betreff}</Text>
          <StatusBadge kind="dokument" value={d.status} />
        </Group>
        <Text size="sm">{d.patientName}</Text>
        <Text size="sm" c="dimmed">
          {formatDate(d.datum)}
          {d.empfaenger && ` An: ${d.empfaenger}`}
        </Text>
      </Stack>
    </EntryCard>
  );
}
