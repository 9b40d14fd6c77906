import { ActionIcon, Badge, Card, Collapse, Group, Menu, Stack, Text, UnstyledButton } from '@mantine/core';
import { IconChevronDown, IconChevronRight, IconDots } from '@tabler/icons-react';
import { useState } from 'react';
import { useNavigate } from 'react-router';

import { useRechnungTotal } from '../api/queries';
import type { Rechnung } from '../api/types';
import { formatCurrency, formatDate } from '../lib/format';
import { routeTo } from '../routes';

export interface StornoPairCardProps {
  original: Rechnung;
  storno: Rechnung;
  onSettle?: () => void;
}

const amount = (value: number | undefined) => (value === undefined ? '–' : formatCurrency(value));

export function StornoPairCard({ original, storno, onSettle }: StornoPairCardProps) {
  const navigate = useNavigate();
  const [expanded, setExpanded] = useState(false);
  const originalTotal = useRechnungTotal(original.id);
  const stornoTotal = useRechnungTotal(storno.id);
  const settled = storno.status === 'bezahlt';
  const row = (r: Rechnung, label: string, total: number | undefined, color?: string) => (
    <UnstyledButton className="clickable-row" p="xs" onClick={() => navigate(routeTo('RECHNUNG_DETAIL', r.id))}>
      <Group justify="space-between">
        <Text size="sm" fw={500}>
          {r.rechnungsnummer}
        </Text>
        <Text size="sm" c="dimmed">
          {label}
          {formatDate(r.rechnungsdatum)}
        </Text>
        <Text size="sm" c={color}>
          {amount(total)}
        </Text>
      </Group>
    </UnstyledButton>
  );
  return (
    <Card withBorder padding="md" data-testid="cancellation-pair-card">
      <Group justify="space-between" wrap="nowrap" align="flex-start">
        <UnstyledButton onClick={() => setExpanded((e) => !e)} style={{ flex: 1 }} aria-expanded={expanded}>
          <Stack gap={4}>
            <Group gap="xs">
              {expanded ? <IconChevronDown size={16} /> : <IconChevronRight size={16} />}
              <Text fw={700}>{original.rechnungsnummer} (Storniert)</Text>
              {/* Neither invoice of a pair asks for payment: the badge tells only whether the pair is settled. */}
              <Badge variant="light" color={settled ? 'gray' : 'yellow'}>
                {settled ? 'Ausgeglichen' : 'Nicht ausgeglichen'}
              </Badge>
            </Group>
            <Text size="sm">{original.patientName}</Text>
          </Stack>
        </UnstyledButton>
        <Group gap="xs" wrap="nowrap">
          {originalTotal.data !== undefined && (
            <Text size="sm" td="line-through" c="dimmed">
              {formatCurrency(originalTotal.data)}
            </Text>
          )}
          <Badge size="lg" color="gray" variant="light">
            {formatCurrency(0)}
          </Badge>
          {!settled && onSettle && (
            <Menu width={220} position="bottom-end">
              <Menu.Target>
                <ActionIcon variant="subtle" color="gray" aria-label="Aktionen">
                  <IconDots size={16} />
                </ActionIcon>
              </Menu.Target>
              <Menu.Dropdown>
                <Menu.Item onClick={onSettle}>Als ausgeglichen markieren</Menu.Item>
              </Menu.Dropdown>
            </Menu>
          )}
        </Group>
      </Group>
      <Collapse expanded={expanded}>
        <Stack gap={2} mt="sm">
          {row(original, 'Rechnung vom ', originalTotal.data)}
          {row(storno, 'Storno vom ', stornoTotal.data, 'red')}
        </Stack>
      </Collapse>
    </Card>
  );
}
