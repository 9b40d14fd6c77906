import { Alert, Group, Paper, Stack, Text } from '@mantine/core';
import { IconInfoCircle } from '@tabler/icons-react';

import type { IsoDate, Patient } from '../../../api/types';
import { DateField } from '../../../components/DateField';
import { formatCurrency } from '../../../lib/format';
import { totalOf, type PositionRow } from '../pricing';

export function AbschlussStep({
  patient,
  rows,
  datum,
  onDatum,
  dateError,
}: {
  patient: Patient | undefined;
  rows: PositionRow[];
  datum: IsoDate;
  onDatum: (datum: IsoDate) => void;
  dateError?: string;
}) {
  return (
    <Stack gap="sm" mt="md">
      <Alert color="blue" icon={<IconInfoCircle size={16} />}>
        Die Rechnung wird zunächst als <b>Entwurf</b> gespeichert. Eine fortlaufende Rechnungsnummer wird erst beim <b>Ausstellen</b>{' '}
        vergeben.
      </Alert>
      <DateField label="Rechnungsdatum" required value={datum} onChange={onDatum} error={dateError} />
      <Paper bg="gray.0" p="md" radius="sm">
        <Group justify="space-between">
          <Text size="sm">Patient:</Text>
          <Text size="sm">{patient?.name ?? '—'}</Text>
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
    </Stack>
  );
}
