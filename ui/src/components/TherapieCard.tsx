import { Badge, Group, Stack, Text } from '@mantine/core';

import { EntryCard } from './EntryCard';
import type { Therapie } from '../api/types';
import { formatDate } from '../lib/format';
import { therapieProgress } from '../lib/therapienRules';
import { StatusBadge } from './StatusBadge';
import { SitzungenProgress } from './SitzungenProgress';

export interface TherapieCardProps {
  therapie: Therapie;
  onOpen?: () => void;
  showPatientName?: boolean;
}

export function TherapieCard({ therapie: t, onOpen, showPatientName = true }: TherapieCardProps) {
  const progress = therapieProgress(t);
  return (
    <EntryCard testId="therapie-card" onOpen={onOpen}>
      <Stack gap={6}>
        <Group gap="sm">
          {showPatientName && <Text fw={600}>{t.patientName}</Text>}
          <StatusBadge kind="therapie" value={t.status} />
        </Group>
        <Text size="sm" c="dimmed">
          Start: {formatDate(t.startDatum)}
          {t.endDatum && ` Ende: ${formatDate(t.endDatum)}`}
        </Text>
        {t.diagnoseIcd10 && (
          <div>
            <Badge size="sm" variant="outline" color="gray">
              {t.diagnoseIcd10}
            </Badge>
          </div>
        )}
        {!!t.geplanteSitzungen && (
          <Stack gap={4}>
            <Group justify="space-between">
              <Text size="xs">Sitzungsfortschritt</Text>
              <Text size="xs" c={progress.nearLimit ? 'orange' : undefined} fw={progress.nearLimit ? 500 : undefined}>
                {t.verwendeteSitzungen} / {t.geplanteSitzungen}
              </Text>
            </Group>
            <SitzungenProgress
              size="sm"
              used={t.verwendeteSitzungen}
              planned={t.geplanteSitzungen}
              color={progress.nearLimit ? 'orange' : 'teal'}
            />
          </Stack>
        )}
      </Stack>
    </EntryCard>
  );
}
