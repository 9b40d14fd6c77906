import { Alert, Group, Paper, Stack, Text } from '@mantine/core';
import { IconInfoCircle } from '@tabler/icons-react';

import type { Patient } from '../../../api/types';
import { formatCurrency } from '../../../lib/format';
import { DATED_ON_ISSUE } from '../../../lib/rechnungenRules';
import { totalOf, type PositionRow } from '../pricing';

export function AbschlussStep({ patient, rows }: { patient: Patient | undefined; rows: PositionRow[] }) {
  return (
    <Stack gap="sm" mt="md">
      <Alert color="blue" icon={<IconInfoCircle size={16} />}>
        Die Rechnung wird zunächst als <b>Entwurf</b> gespeichert. Eine fortlaufende Rechnungsnummer wird erst beim <b>Ausstellen</b>{' '}
        vergeben.
      </Alert>
      <Paper bg="gray.0" p="md" radius="sm">
        <Group justify="space-between">
          <Text size="sm">Patient:</Text>
          <Text size="sm">{patient?.name ?? '—'}</Text>
        </Group>
        <Group justify="space-between">
          <Text size="sm">Rechnungsdatum:</Text>
          <Text size="sm" data-testid="wizard-datum">
            {DATED_ON_ISSUE.value}
          </Text>
        </Group>
        <Group justify="space-between">
          <Text size="sm">Positionen:</Text>
          <Text size="sm">{rows.length}</Text>
        </Group>
        <Group justify="space-between">
          <Text size="sm">Gesamtbetrag:</Text>
          <Text size="sm" fw={700} c="teal" data-testid="wizard-total">
            {formatCurrency(totalOf(rows))}
          </Text>
        </Group>
      </Paper>
      <Text size="sm" c="dimmed">
        {DATED_ON_ISSUE.note}
      </Text>
    </Stack>
  );
}
