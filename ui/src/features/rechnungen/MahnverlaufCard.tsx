import { Button, Card, Group, Table, Text, Title } from '@mantine/core';
import { IconMail } from '@tabler/icons-react';
import { useState } from 'react';

import { useMahnungenByRechnung } from '../../api/queries';
import type { Mahnung, Rechnung } from '../../api/types';
import { preloadPreview, PreviewModal } from '../../components/PreviewModal';
import { QueryView } from '../../components/QueryView';
import { formatCurrency, formatDate } from '../../lib/format';
import { levelName } from './mahnung';

export interface MahnverlaufCardProps {
  rechnung: Rechnung;
  /** The next level when one may be created now. */
  nextStufe: number | undefined;
  /** From which day the next level is possible, when it is not yet. */
  notYet?: string;
  onCreate: () => void;
}

export function MahnverlaufCard({ rechnung, nextStufe, notYet, onCreate }: MahnverlaufCardProps) {
  const mahnungen = useMahnungenByRechnung(rechnung.id);
  const [preview, setPreview] = useState<Mahnung | null>(null);
  const open = rechnung.status === 'versendet' || rechnung.status === 'gemahnt';
  if (mahnungen.isSuccess && mahnungen.data.length === 0 && !open) return null;
  return (
    <Card withBorder padding="lg" data-testid="mahnverlauf">
      <Group justify="space-between" mb="md">
        <Title order={4}>Mahnverlauf</Title>
        {nextStufe !== undefined && (
          <Button size="xs" color="orange" leftSection={<IconMail size={14} />} onClick={onCreate}>
            {levelName(nextStufe)} erstellen
          </Button>
        )}
        {notYet && (
          <Text size="sm" c="dimmed" data-testid="next-level">
            {notYet}
          </Text>
        )}
      </Group>
      <QueryView
        query={mahnungen}
        loadingText="Mahnungen werden geladen..."
        isEmpty={mahnungen.data.length === 0}
        empty={
          <Text size="sm" c="dimmed">
            Keine Mahnungen vorhanden
          </Text>
        }
      >
        <Table>
          <Table.Thead>
            <Table.Tr>
              <Table.Th>Mahnstufe</Table.Th>
              <Table.Th>Mahndatum</Table.Th>
              <Table.Th>Fällig bis</Table.Th>
              <Table.Th style={{ textAlign: 'right' }}>Gebühr</Table.Th>
              <Table.Th />
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {mahnungen.data.map((m) => (
              <Table.Tr key={m.id}>
                <Table.Td>{levelName(m.mahnstufe)}</Table.Td>
                <Table.Td>{formatDate(m.mahndatum)}</Table.Td>
                <Table.Td>{formatDate(m.faelligBis)}</Table.Td>
                <Table.Td style={{ textAlign: 'right' }}>{formatCurrency(m.mahngebuehr)}</Table.Td>
                <Table.Td>
                  <Button
                    size="xs"
                    variant="light"
                    onClick={() => {
                      preloadPreview({ mode: 'mahnung', mahnungId: m.id });
                      setPreview(m);
                    }}
                  >
                    Ansicht
                  </Button>
                </Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      </QueryView>
      <PreviewModal
        opened={preview !== null}
        onClose={() => setPreview(null)}
        title={preview ? levelName(preview.mahnstufe) : undefined}
        subtitle={rechnung.patientName}
        source={{ mode: 'mahnung', mahnungId: preview?.id ?? 0 }}
      />
    </Card>
  );
}
