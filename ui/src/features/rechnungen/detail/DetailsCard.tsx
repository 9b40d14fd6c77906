import { Card, Group, Stack, Text, Textarea, Title } from '@mantine/core';

import type { Rechnung } from '../../../api/types';
import { EditableField } from '../../../components/EditableField';
import { formatCurrency, formatDate } from '../../../lib/format';
import { DATED_ON_ISSUE } from '../../../lib/rechnungenRules';
import type { RechnungEdit } from './useRechnungEdit';

const caption = (text: string) => (
  <Text size="xs" c="dimmed">
    {text}
  </Text>
);

/** The invoice's dates and notes; a draft is dated when it is issued, and any invoice's notes are edited in place. */
export function DetailsCard({ rechnung: r, draft, edit: e }: { rechnung: Rechnung; draft: boolean; edit: RechnungEdit }) {
  const { edit, setEdit, editProps, enterSaves, tooLong } = e;
  return (
    <Card withBorder padding="lg">
      <Title order={4} mb="sm">
        Details
      </Title>
      <Stack gap="sm">
        <div>
          {caption('Rechnungsdatum')}
          {draft ? (
            <>
              <Text>{DATED_ON_ISSUE.value}</Text>
              {caption(DATED_ON_ISSUE.note)}
            </>
          ) : (
            <Text>{formatDate(r.rechnungsdatum)}</Text>
          )}
        </div>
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
              error={tooLong}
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
