import { Paper, Text } from '@mantine/core';

import { terminLabel } from '../../../lib/termine';
import type { Hovered } from './useWeekView';

/** The hovered block's time, length, label, fee code, note and cancellation. */
export function BlockTooltip({ termin: t, sitzung, x, y }: Hovered) {
  const label = terminLabel(t, sitzung);
  return (
    <Paper className="kal-tooltip" shadow="md" p="xs" radius="sm" style={{ left: x, top: y }} role="tooltip">
      <Text size="xs" fw={500}>
        {t.uhrzeit} - {t.dauer} Min
      </Text>
      <Text size="xs">{label}</Text>
      {sitzung && <Text size="xs">GOÄ {sitzung.goaCode}</Text>}
      {sitzung && t.notiz && (
        <Text size="xs" c="dimmed">
          {t.notiz}
        </Text>
      )}
      {t.absage && (
        <Text size="xs" c="red">
          Abgesagt: {t.absage.grund || 'Kein Grund angegeben'}
        </Text>
      )}
    </Paper>
  );
}
