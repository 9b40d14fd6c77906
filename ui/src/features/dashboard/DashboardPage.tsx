import { Badge, Box, Card, Group, Paper, SimpleGrid, Stack, Text, ThemeIcon, Title } from '@mantine/core';
import { IconAlertTriangle, IconCalendar, IconHeartbeat, IconReceipt, IconUsers, type Icon } from '@tabler/icons-react';
import type { ReactNode } from 'react';
import { useNavigate } from 'react-router';

import {
  usePraxis,
  usePatients,
  useRechnungen,
  useSitzungen,
  useTermineByDateRange,
  useTherapien,
  useUeberfaelligeRechnungen,
} from '../../api/queries';
import { openable } from '../../components/EntryCard';
import { combineReads, QueryView } from '../../components/QueryView';
import { StatusBadge } from '../../components/StatusBadge';
import { dayjs } from '../../lib/dayjs';
import { todayIso } from '../../lib/format';
import { routeTo, ROUTES } from '../../routes';
import {
  activeTermine,
  laufendeTherapien,
  LIST_LIMIT,
  oldestOpenRechnungen,
  openRechnungen,
  therapienNearLimit,
  todaysTerminRows,
} from './dashboardData';
import { SessionProgress } from '../../components/SessionProgress';

function Counter({
  title,
  value,
  color,
  icon: CounterIcon,
  onClick,
}: {
  title: string;
  value: number;
  color: string;
  icon: Icon;
  onClick: () => void;
}) {
  return (
    <Card withBorder padding="lg" style={{ cursor: 'pointer' }} {...openable(onClick)} data-testid={`counter-${title}`}>
      <Group wrap="nowrap">
        <ThemeIcon size="xl" radius="md" variant="light" color={color}>
          <CounterIcon size={24} />
        </ThemeIcon>
        <Box miw={0}>
          <Text size="xs" fw={700} tt="uppercase" c="dimmed" style={{ whiteSpace: 'nowrap' }}>
            {title}
          </Text>
          <Text size="xl" fw={700} data-testid="counter-value">
            {value}
          </Text>
        </Box>
      </Group>
    </Card>
  );
}

function Row({ onClick, children }: { onClick: () => void; children: ReactNode }) {
  return (
    <Paper withBorder shadow="none" p="sm" style={{ cursor: 'pointer' }} {...openable(onClick)}>
      <Group justify="space-between" wrap="nowrap">
        {children}
      </Group>
    </Paper>
  );
}

function TwoLines({ top, bottom }: { top: ReactNode; bottom?: ReactNode }) {
  return (
    <Box>
      <Text size="sm" fw={500}>
        {top}
      </Text>
      {bottom !== undefined && (
        <Text size="xs" c="dimmed">
          {bottom}
        </Text>
      )}
    </Box>
  );
}

export function DashboardPage() {
  const navigate = useNavigate();
  const today = todayIso();
  const patients = usePatients();
  const therapien = useTherapien();
  const rechnungen = useRechnungen();
  const termine = useTermineByDateRange(today, today);
  const sitzungen = useSitzungen();
  const praxis = usePraxis();
  const ueberfaellige = useUeberfaelligeRechnungen();

  const praxisname = praxis.data?.praxisname;
  const todays = activeTermine(termine.data);
  const open = openRechnungen(rechnungen.data);
  const nearLimit = therapienNearLimit(therapien.data);
  const overdue = ueberfaellige.data;
  const terminRows = todaysTerminRows(termine.data, sitzungen.dataUpdatedAt > 0 ? sitzungen.data : undefined);

  return (
    <Stack gap="xl">
      <Box>
        <Title order={2}>Dashboard</Title>
        <Text c="dimmed" size="sm">
          {praxisname ? `Willkommen in ${praxisname}` : 'Willkommen in Ihrer Praxisverwaltung'}
        </Text>
      </Box>

      <QueryView query={combineReads(patients, termine, rechnungen, therapien)} loadingText="Übersicht wird geladen...">
      {/* Four in a row only where each title fits on one line beside its icon. */}
      <SimpleGrid cols={{ base: 1, sm: 2, xl: 4 }}>
        <Counter title="Patienten" value={patients.data.length} color="teal" icon={IconUsers} onClick={() => navigate(ROUTES.PATIENTEN)} />
        <Counter title="Termine heute" value={todays.length} color="blue" icon={IconCalendar} onClick={() => navigate(ROUTES.KALENDER)} />
        <Counter title="Offene Rechnungen" value={open.length} color="orange" icon={IconReceipt} onClick={() => navigate(ROUTES.RECHNUNGEN)} />
        <Counter
          title="Laufende Therapien"
          value={laufendeTherapien(therapien.data).length}
          color="pink"
          icon={IconHeartbeat}
          onClick={() => navigate(ROUTES.THERAPIEN)}
        />
      </SimpleGrid>
      </QueryView>

      {ueberfaellige.isError && (
        <Card withBorder padding="lg">
          <Title order={4}>Überfällige Rechnungen</Title>
          <QueryView query={ueberfaellige}>{null}</QueryView>
        </Card>
      )}

      {overdue.length > 0 && (
        <Card withBorder padding="lg" style={{ borderColor: 'var(--mantine-color-red-5)' }}>
          <Group gap="xs" mb="md">
            <IconAlertTriangle size={20} color="var(--mantine-color-red-6)" />
            <Title order={4} c="red">
              Überfällige Rechnungen
            </Title>
            <Badge color="red" variant="filled">
              {overdue.length}
            </Badge>
          </Group>
          <Stack gap="xs">
            {overdue.slice(0, LIST_LIMIT).map((u) => (
              <Row key={u.rechnung.id} onClick={() => navigate(routeTo('RECHNUNG_DETAIL', u.rechnung.id))}>
                <TwoLines top={u.rechnung.rechnungsnummer} bottom={u.rechnung.patientName} />
                <Group gap="xs" wrap="nowrap">
                  <Badge size="sm" variant="light" color="red">
                    {u.tageUeberfaellig} Tage
                  </Badge>
                  <Badge size="sm" variant="light" color="orange">
                    {u.naechsteMahnstufe}. Mahnung
                  </Badge>
                </Group>
              </Row>
            ))}
          </Stack>
        </Card>
      )}

      <SimpleGrid cols={{ base: 1, lg: 2 }}>
        <Card withBorder padding="lg">
          <Group justify="space-between" mb="md">
            <Title order={4}>Heutige Termine</Title>
            <Text size="sm" c="dimmed">
              {dayjs().format('dddd, D. MMMM')}
            </Text>
          </Group>
          <QueryView query={termine} loadingText="Termine werden geladen..." isEmpty={terminRows.length === 0} empty={<Text c="dimmed">Keine Termine für heute</Text>}>
            <Stack gap="xs">
              {terminRows.map(({ termin, blocker, label, note }) => (
                <Row key={termin.id} onClick={() => navigate(ROUTES.KALENDER)}>
                  <Group gap="sm" wrap="nowrap">
                    <Badge variant="light" color={blocker ? 'gray' : 'blue'}>
                      {termin.uhrzeit}
                    </Badge>
                    <TwoLines top={label} bottom={note} />
                  </Group>
                  <Text size="sm" c="dimmed">
                    {termin.dauer} Min
                  </Text>
                </Row>
              ))}
            </Stack>
          </QueryView>
        </Card>

        <Card withBorder padding="lg">
          <Group justify="space-between" mb="md">
            <Title order={4}>Offene Rechnungen</Title>
            {open.length > 0 && (
              <Badge color="orange" variant="light">
                {open.length}
              </Badge>
            )}
          </Group>
          <QueryView query={rechnungen} loadingText="Rechnungen werden geladen..." isEmpty={open.length === 0} empty={<Text c="dimmed">Keine offenen Rechnungen</Text>}>
            <Stack gap="xs">
              {oldestOpenRechnungen(rechnungen.data).map((r) => (
                <Row key={r.id} onClick={() => navigate(routeTo('RECHNUNG_DETAIL', r.id))}>
                  <TwoLines top={r.rechnungsnummer} bottom={r.patientName} />
                  <StatusBadge kind="rechnung" value={r.status} />
                </Row>
              ))}
            </Stack>
          </QueryView>
        </Card>
      </SimpleGrid>

      {nearLimit.length > 0 && (
        <Card withBorder padding="lg">
          <Group gap="xs" mb="md">
            <IconAlertTriangle size={20} color="var(--mantine-color-orange-6)" />
            <Title order={4}>Therapien nahe Sitzungslimit</Title>
          </Group>
          <Stack gap="xs">
            {nearLimit.map((t) => {
              const planned = t.geplanteSitzungen ?? 0;
              return (
                <Paper
                  key={t.id}
                  withBorder
                  shadow="none"
                  p="sm"
                  style={{ cursor: 'pointer' }}
                  {...openable(() => navigate(routeTo('THERAPIE_DETAIL', t.id)))}
                >
                  <Group justify="space-between" wrap="nowrap" mb={6}>
                    <TwoLines top={t.patientName} bottom={t.diagnoseIcd10 || 'Keine Diagnose'} />
                    <Text c="orange" fw={600}>
                      {t.verwendeteSitzungen} / {planned}
                    </Text>
                  </Group>
                  <SessionProgress size="sm" color="orange" used={t.verwendeteSitzungen} planned={planned} />
                </Paper>
              );
            })}
          </Stack>
        </Card>
      )}
    </Stack>
  );
}
