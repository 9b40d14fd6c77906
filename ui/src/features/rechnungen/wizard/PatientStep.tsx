import { Badge, Card, Group, ScrollArea, Stack, Text, TextInput } from '@mantine/core';
import { IconSearch } from '@tabler/icons-react';
import { useMemo, useState } from 'react';

import type { ListQueryResult } from '../../../api/queries';
import type { Id, Patient } from '../../../api/types';
import { EmptyState } from '../../../components/EmptyState';
import { openable } from '../../../components/EntryCard';
import { PagedList } from '../../../components/PagedList';
import { QueryView } from '../../../components/QueryView';
import { formatDate } from '../../../lib/format';
import { patientMatches, searchMatcher } from '../../../lib/search';

export function PatientStep({
  patients,
  patientId,
  onChoose,
}: {
  patients: ListQueryResult<Patient>;
  patientId: Id | null;
  onChoose: (id: Id) => void;
}) {
  const [search, setSearch] = useState('');
  const shown = useMemo(() => {
    const needle = search.trim();
    if (needle.length < 2) return patients.data;
    const matches = searchMatcher(needle);
    return patients.data.filter((p) => patientMatches(matches, p));
  }, [patients.data, search]);

  return (
    <Stack gap="sm" mt="md">
      <TextInput
        leftSection={<IconSearch size={16} />}
        placeholder="Patient suchen..."
        value={search}
        onChange={(e) => setSearch(e.currentTarget.value)}
      />
      <QueryView
        query={patients}
        loadingText="Patienten werden geladen..."
        isEmpty={shown.length === 0}
        empty={<EmptyState title="Keine Patienten gefunden" description="Erstellen Sie zuerst einen Patienten." />}
      >
        <PagedList
          items={shown}
          resetKey={search}
          initialIndex={shown.findIndex((p) => p.id === patientId)}
          frame={(entries) => (
            <ScrollArea h={300}>
              <Stack gap="xs">{entries}</Stack>
            </ScrollArea>
          )}
        >
          {(p) => (
            <Card
              key={p.id}
              withBorder
              padding="sm"
              style={{ cursor: 'pointer' }}
              bg={p.id === patientId ? 'teal.0' : undefined}
              {...openable(() => onChoose(p.id))}
              data-testid="wizard-patient"
            >
              <Group justify="space-between">
                <div>
                  <Text fw={500}>{p.name}</Text>
                  <Text size="xs" c="dimmed">
                    {formatDate(p.geburtsdatum)}
                  </Text>
                </div>
                {p.id === patientId && <Badge color="teal">Ausgewählt</Badge>}
              </Group>
            </Card>
          )}
        </PagedList>
      </QueryView>
    </Stack>
  );
}
