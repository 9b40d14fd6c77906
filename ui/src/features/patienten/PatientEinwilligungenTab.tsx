import { Badge, Card, Checkbox, Group, Stack, Text, Title } from '@mantine/core';
import { notifications } from '@mantine/notifications';
import { IconCalendar } from '@tabler/icons-react';

import { useUpsertEinwilligung, useWiderrufeEinwilligung } from '../../api/mutations';
import { useEinwilligungsStatus } from '../../api/queries';
import { QueryView } from '../../components/QueryView';
import { formatDate, todayIso } from '../../lib/format';
import { notifyFailure, notifySuccess } from '../../lib/notify';
import { einwilligungState, EINWILLIGUNG_TYPEN } from './patientenRules';

export function PatientEinwilligungenTab({ patientId }: { patientId: number }) {
  const status = useEinwilligungsStatus(patientId);
  const upsert = useUpsertEinwilligung();
  const widerrufe = useWiderrufeEinwilligung();
  const busy = upsert.isPending || widerrufe.isPending;
  const failed = () => notifyFailure('Fehler', 'Einwilligung konnte nicht gespeichert werden.');

  const toggle = (typ: string, label: string, tick: boolean) => {
    const today = todayIso();
    if (tick)
      upsert.mutate(
        { patientId, typ, erteiltAm: today },
        { onSuccess: () => notifySuccess('Einwilligung erteilt', `${label} wurde gespeichert.`), onError: failed },
      );
    else
      widerrufe.mutate(
        { patientId, typ, widerrufenAm: today },
        {
          onSuccess: () =>
            notifications.show({
              title: 'Einwilligung widerrufen',
              message: `${label} wurde als widerrufen markiert.`,
              color: 'yellow',
            }),
          onError: failed,
        },
      );
  };

  return (
    <Card withBorder padding="lg">
      <Stack gap="md">
        <Title order={4}>Einwilligungen</Title>
        <Text c="dimmed" size="sm">
          Verwalten Sie hier die Einwilligungen des Patienten. Das Papieroriginal sollte extern aufbewahrt werden.
        </Text>
        <QueryView query={status} loadingText="Einwilligungen werden geladen...">
          {() =>
            EINWILLIGUNG_TYPEN.map((k) => {
              const state = einwilligungState(status.data, k.key);
              return (
                <Card key={k.typ} withBorder padding="sm" data-testid={`einwilligung-${k.typ}`}>
                  <Group align="flex-start" wrap="nowrap">
                    <Checkbox
                      mt={2}
                      aria-label={k.label}
                      checked={state.kind === 'active'}
                      disabled={busy}
                      onChange={(e) => toggle(k.typ, k.label, e.currentTarget.checked)}
                    />
                    <Stack gap={2}>
                      <Group gap="xs">
                        <Text fw={500}>{k.label}</Text>
                        {state.kind === 'withdrawn' && (
                          <Badge size="sm" color="red">
                            Widerrufen am {formatDate(state.widerrufenAm)}
                          </Badge>
                        )}
                      </Group>
                      <Text size="sm" c="dimmed">
                        {k.description}
                      </Text>
                      {state.kind === 'active' && (
                        <Group gap={4}>
                          <IconCalendar size={14} />
                          <Text size="sm">Erteilt am {formatDate(state.erteiltAm)}</Text>
                        </Group>
                      )}
                    </Stack>
                  </Group>
                </Card>
              );
            })
          }
        </QueryView>
      </Stack>
    </Card>
  );
}
