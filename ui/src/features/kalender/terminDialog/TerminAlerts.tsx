import { Alert, Badge, Button, Group, Stack, Text } from '@mantine/core';
import { IconCalendarCancel, IconEye } from '@tabler/icons-react';
import { useNavigate } from 'react-router';

import type { Sitzung, Terminabsage } from '../../../api/types';
import { routeTo } from '../../../routes';
import { ABGESAGT_VON } from '../terminForm';

/** The session the appointment belongs to, with the way to it (the dialog closes first). */
export function SitzungAlert({ sitzung, onLeave }: { sitzung: Sitzung; onLeave: () => void }) {
  const navigate = useNavigate();
  return (
    <Alert color="teal" variant="light">
      <Group justify="space-between" wrap="nowrap">
        <Group gap="xs">
          <Text size="sm" fw={500}>
            {sitzung.patientName}
          </Text>
          <Badge size="sm" variant="light">
            GOÄ {sitzung.goaCode}
          </Badge>
        </Group>
        <Button
          size="xs"
          color="teal"
          leftSection={<IconEye size={14} />}
          onClick={() => {
            onLeave();
            navigate(routeTo('SITZUNG_DETAIL', sitzung.id));
          }}
        >
          Sitzung anzeigen
        </Button>
      </Group>
    </Alert>
  );
}

export function BlockerAlert() {
  return (
    <Alert color="gray" variant="light">
      Dieser Termin ist ein Blocker (ohne Patientenzuordnung)
    </Alert>
  );
}

/** Who cancelled the appointment, how late and why, with the button that takes the cancellation back. */
export function AbsageAlert({ absage, working, onReinstate }: { absage: Terminabsage; working: boolean; onReinstate: () => void }) {
  return (
    <Alert color="orange" variant="light" icon={<IconCalendarCancel size={18} />}>
      <Group justify="space-between" wrap="nowrap" align="flex-start">
        <Stack gap={2}>
          <Text size="sm" fw={500}>
            Termin wurde abgesagt
          </Text>
          <Group gap="xs">
            <Text size="sm" c="dimmed">
              {ABGESAGT_VON[absage.abgesagtVon] ?? absage.abgesagtVon}
            </Text>
            {absage.kurzfristig && (
              <Badge size="sm" color="red">
                Kurzfristig
              </Badge>
            )}
          </Group>
          {absage.grund && <Text size="sm">Grund: {absage.grund}</Text>}
        </Stack>
        <Button size="xs" color="orange" loading={working} onClick={onReinstate}>
          Absage aufheben
        </Button>
      </Group>
    </Alert>
  );
}
