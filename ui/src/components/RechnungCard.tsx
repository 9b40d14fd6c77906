import { Badge, Group, Menu, Stack, Text } from '@mantine/core';

import { useRechnungTotal } from '../api/queries';
import { EntryCard } from './EntryCard';
import type { Rechnung, RechnungStatus } from '../api/types';
import { formatCurrency, formatDate } from '../lib/format';
import { CardMenu } from './CardMenu';
import { StatusBadge } from './StatusBadge';

export interface RechnungCardProps {
  rechnung: Rechnung;
  onOpen?: () => void;
  onEdit?: () => void;
  onDelete?: () => void;
  onStatusChange?: (status: RechnungStatus) => void;
}

export function RechnungCard({ rechnung: r, onOpen, onEdit, onDelete, onStatusChange }: RechnungCardProps) {
  const total = useRechnungTotal(r.id);
  const isStorno = r.storniertRechnungId !== null;
  const draft = r.status === 'entwurf';
  const open = r.status === 'versendet' || r.status === 'gemahnt';
  const withMenu = !!(onEdit || onDelete || onStatusChange);
  const status = (s: RechnungStatus) => () => onStatusChange?.(s);
  return (
    <EntryCard
      testId="invoice-card"
      onOpen={onOpen}
      aside={
        <Group gap="xs" wrap="nowrap">
          {total.data !== undefined && (
            <Badge size="lg" color="gray" variant="light">
              {formatCurrency(total.data)}
            </Badge>
          )}
          {withMenu && (
            <CardMenu width={200}>
              {onOpen && <Menu.Item onClick={onOpen}>Details</Menu.Item>}
              {onEdit && draft && <Menu.Item onClick={onEdit}>Bearbeiten</Menu.Item>}
              {onStatusChange && draft && <Menu.Item onClick={status('versendet')}>Ausstellen</Menu.Item>}
              {onStatusChange && open && (
                <Menu.Item onClick={status('bezahlt')}>{isStorno ? 'Als ausgeglichen markieren' : 'Als bezahlt markieren'}</Menu.Item>
              )}
              {onStatusChange && r.status === 'bezahlt' && <Menu.Item onClick={status('versendet')}>Zahlung zurücknehmen</Menu.Item>}
              {onStatusChange && !isStorno && (open || r.status === 'bezahlt') && (
                <Menu.Item color="red" onClick={status('storniert')}>
                  Stornieren
                </Menu.Item>
              )}
              {onDelete && draft && (
                <>
                  <Menu.Divider />
                  <Menu.Item color="red" onClick={onDelete}>
                    Löschen
                  </Menu.Item>
                </>
              )}
            </CardMenu>
          )}
        </Group>
      }
    >
      <Stack gap={4}>
        <Group gap="xs">
          <Text fw={700}>{r.rechnungsnummer}</Text>
          <StatusBadge kind="rechnung" value={r.status} />
          {isStorno && (
            <Badge color="gray" variant="light">
              Stornorechnung
            </Badge>
          )}
        </Group>
        <Text size="sm">{r.patientName}</Text>
        <Text size="sm" c="dimmed">
          Datum: {formatDate(r.rechnungsdatum)}
          {r.status === 'bezahlt' && r.zahlungsdatum && ` Bezahlt: ${formatDate(r.zahlungsdatum)}`}
        </Text>
      </Stack>
    </EntryCard>
  );
}
