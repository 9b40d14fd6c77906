import { Card, Group, Stack, Text, Textarea, Title } from '@mantine/core';

import type { Rechnung } from '../../../api/types';
import { DateField } from '../../../components/DateField';
import { EditableField } from '../../../components/EditableField';
import { formatCurrency, formatDate } from '../../../lib/format';
import type { RechnungEdit } from './useRechnungEdit';

const caption = (text: string) => (
  <Text size="xs" c="dimmed">
    {text}
  </Text>
);

/** The invoice's dates and notes; a draft's date and any invoice's notes are edited in place. */
export function DetailsCard({ rechnung: r, draft, edit: e }: { rechnung: Rechnung; draft: boolean; edit: RechnungEdit }) {
  const { edit, setEdit, dateError, editProps, enterSaves } = e;
  return (
    <Card withBorder padding="lg">
      <Title order={4} mb="sm">
        Details
      </Title>
      <Stack gap="sm">
        {draft ? (
          <EditableField
            caption="Rechnungsdatum"
            {...editProps('datum', r.rechnungsdatum, 'Rechnungsdatum bearbeiten')}
            editor={
              <div onKeyDown={enterSaves}>
                <DateField
                  aria-label="Rechnungsdatum"
                  value={edit?.field === 'datum' ? edit.value : ''}
                  onChange={(value) => setEdit({ field: 'datum', value })}
                  error={dateError}
                />
              </div>
            }
          >
            <Text>{formatDate(r.rechnungsdatum)}</Text>
          </EditableField>
        ) : (
          <div>
            {caption('Rechnungsdatum')}
            <Text>{formatDate(r.rechnungsdatum)}</Text>
          </div>
        )}
        {r.zahlungsdatum && (
          <div>
            {caption('Zahlungsdatum')}
            <Text>{formatDate(r.zahlungsdatum)}</Text>
          </div>
        )}
        <EditableField
          caption="Notizen"
          {...editProps('notizen', r.notizen ?? '', 'Notizen bearbeiten')}
          editor={
            <Textarea
              autosize
              minRows={2}
              style={{ flex: 1 }}
              aria-label="Notizen"
              value={edit?.field === 'notizen' ? edit.value : ''}
              onChange={(ev) => setEdit({ field: 'notizen', value: ev.currentTarget.value })}
              onKeyDown={enterSaves}
            />
          }
        >
          <Text c={r.notizen ? undefined : 'dimmed'} style={{ whiteSpace: 'pre-wrap' }}>
            {r.notizen || 'Keine Notizen'}
          </Text>
        </EditableField>
      </Stack>
    </Card>
  );
}

export function SummaryCard({ count, total }: { count: number; total: number }) {
  return (
    <Card withBorder padding="lg">
      <Title order={4} mb="sm">
        Zusammenfassung
      </Title>
      <Group justify="space-between">
        <Text size="sm">Anzahl Positionen</Text>
        <Text size="sm">{count}</Text>
      </Group>
      <Group justify="space-between">
        <Text size="sm">Gesamtbetrag</Text>
        <Text size="sm" fw={700} data-testid="summary-total">
          {formatCurrency(total)}
        </Text>
      </Group>
    </Card>
  );
}
