// The session cards of the wizard and of AddSitzungenDialog, and the session fees.
import { Badge, Button, Card, Checkbox, Group, ScrollArea, Stack, Text } from '@mantine/core';
import { IconCalendar } from '@tabler/icons-react';
import { useQuery } from '@tanstack/react-query';

import { abrechnungApi } from '../../api/client';
import { queryKeys as k } from '../../api/queryKeys';
import type { Id, Sitzung } from '../../api/types';
import { formatCurrency, formatDate } from '../../lib/format';

/** Each session's fee on its date, fetched one after another; none where it has no tariff (or the call fails). */
export function useSitzungBetraege(sitzungen: readonly Sitzung[]) {
  const ids = sitzungen.map((s) => s.id);
  return useQuery({
    queryKey: k.sitzungen.betraege(ids),
    enabled: ids.length > 0,
    queryFn: async () => {
      const fees = new Map<Id, number | undefined>();
      for (const id of ids) fees.set(id, await abrechnungApi.calculateSitzungBetrag(id).catch(() => undefined));
      return fees;
    },
  });
}

export interface SitzungPickerProps {
  sitzungen: Sitzung[];
  selected: ReadonlySet<Id>;
  onToggle: (id: Id) => void;
  onSelectAll: () => void;
  fees?: ReadonlyMap<Id, number | undefined>;
}

export function SitzungPicker({ sitzungen, selected, onToggle, onSelectAll, fees }: SitzungPickerProps) {
  return (
    <Stack gap="sm">
      <Group justify="space-between">
        <Text size="sm">{`${selected.size} von ${sitzungen.length} ausgewählt`}</Text>
        <Button size="xs" variant="light" onClick={onSelectAll}>
          Alle auswählen
        </Button>
      </Group>
      <ScrollArea h={300}>
        <Stack gap="xs">
          {sitzungen.map((s) => {
            const on = selected.has(s.id);
            return (
              <Card
                key={s.id}
                withBorder
                padding="sm"
                style={{ cursor: 'pointer' }}
                bg={on ? 'teal.0' : undefined}
                onClick={() => onToggle(s.id)}
                data-testid="session-card"
              >
                <Group justify="space-between" wrap="nowrap">
                  <Group gap="sm" wrap="nowrap">
                    <Checkbox
                      checked={on}
                      aria-label={`Sitzung vom ${formatDate(s.datum)}`}
                      onClick={(e) => e.stopPropagation()}
                      onChange={() => onToggle(s.id)}
                    />
                    <Badge variant="light">{s.goaCode}</Badge>
                    <Group gap={4}>
                      <IconCalendar size={14} />
                      <Text size="sm">{formatDate(s.datum)}</Text>
                    </Group>
                  </Group>
                  {fees?.has(s.id) && (
                    <Text size="sm" c={fees.get(s.id) === undefined ? 'red' : undefined}>
                      {fees.get(s.id) === undefined ? 'kein Tarif' : formatCurrency(fees.get(s.id) ?? 0)}
                    </Text>
                  )}
                </Group>
              </Card>
            );
          })}
        </Stack>
      </ScrollArea>
    </Stack>
  );
}

/** Selection helpers: toggling one id, and every listed session. */
export const toggled = (set: ReadonlySet<Id>, id: Id) => {
  const next = new Set(set);
  if (next.has(id)) next.delete(id);
  else next.add(id);
  return next;
};
