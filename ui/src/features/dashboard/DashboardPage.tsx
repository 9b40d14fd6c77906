import { Badge, Box, Card, Group, Paper, SimpleGrid, Stack, Text, ThemeIcon, Title } from '@mantine/core';
import { IconAlertTriangle, IconCalendar, IconHeartbeat, IconReceipt, IconUsers, type Icon } from '@tabler/icons-react';
import type { ReactNode } from 'react';
import { useNavigate, type NavigateFunction } from 'react-router';

import { useDashboardSummary, usePraxis, useTermineByDateRange } from '../../api/queries';
import type { DashboardSummary } from '../../api/types';
import { openable } from '../../components/EntryCard';
import { combineReads, QueryView } from '../../components/QueryView';
import { StatusBadge } from '../../components/StatusBadge';
import { dayjs } from '../../lib/dayjs';
import { todayIso } from '../../lib/format';
import { levelName } from '../../lib/rechnungenRules';
import { routeTo, ROUTES } from '../../routes';
import { SitzungenProgress } from '../../components/SitzungenProgress';
import { activeTermine, todaysTerminRows } from './dashboardData';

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

function Row({ onClick, testId, children }: { onClick: () => void; testId: string; children: ReactNode }) {
  return (
    <Paper withBorder shadow="none" p="sm" style={{ cursor: 'pointer' }} data-testid={testId} {...openable(onClick)}>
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

/**
 * The title and the greeting with the practice's name, once it is known. It reads the
 * practice itself: its answer re-renders the greeting, not the whole page.
 */
function Greeting() {
  const praxisname = usePraxis().data?.praxisname;
  return (
    <Box>
      <Title order={2}>Dashboard</Title>
      <Text c="dimmed" size="sm">
        {praxisname ? `Willkommen in ${praxisname}` : 'Willkommen in Ihrer Praxisverwaltung'}
      </Text>
    </Box>
  );
}

function Counters({
  summary: s,
  todaysCount,
  navigate,
}: {
  summary: DashboardSummary | undefined;
  todaysCount: number;
  navigate: NavigateFunction;
}) {
  return (
    // Four in a row only where each title fits on one line beside its icon.
    <SimpleGrid cols={{ base: 1, sm: 2, xl: 4 }}>
      <Counter title="Patienten" value={s?.patientenCount ?? 0} color="teal" icon={IconUsers} onClick={() => navigate(ROUTES.PATIENTEN)} />
      <Counter title="Termine heute" value={todaysCount} color="blue" icon={IconCalendar} onClick={() => navigate(ROUTES.KALENDER)} />
      <Counter
        title="Offene Rechnungen"
        value={s?.offeneRechnungenCount ?? 0}
        color="orange"
        icon={IconReceipt}
        onClick={() => navigate(ROUTES.RECHNUNGEN)}
      />
      <Counter
        title="Laufende Therapien"
        value={s?.laufendeTherapienCount ?? 0}
        color="pink"
        icon={IconHeartbeat}
        onClick={() => navigate(ROUTES.THERAPIEN)}
      />
    </SimpleGrid>
  );
}

function UeberfaelligeCard({
  overdue,
  count,
  navigate,
}: {
  overdue: DashboardSummary['ueberfaellige'];
  count: number | undefined;
  navigate: NavigateFunction;
}) {
  return (
    <Card withBorder padding="lg" style={{ borderColor: 'var(--mantine-color-red-5)' }}>
      <Group gap="xs" mb="md">
        <IconAlertTriangle size={20} color="var(--mantine-color-red-6)" />
        <Title order={4} c="red">
          Überfällige Rechnungen
        </Title>
        <Badge color="red" variant="filled" data-testid="dashboard-overdue-count">
          {count}
        </Badge>
      </Group>
      <Stack gap="xs">
        {overdue.map((u) => (
          <Row key={u.rechnung.id} testId="dashboard-overdue" onClick={() => navigate(routeTo('RECHNUNG_DETAIL', u.rechnung.id))}>
            <TwoLines top={u.rechnung.rechnungsnummer} bottom={u.rechnung.patientName} />
            <Group gap="xs" wrap="nowrap">
              <Badge size="sm" variant="light" color="red">
                {u.tageUeberfaellig} Tage
              </Badge>
              <Badge size="sm" variant="light" color="orange">
                {levelName(u.naechsteMahnstufe)}
              </Badge>
            </Group>
          </Row>
        ))}
      </Stack>
    </Card>
  );
}

function TodaysTermineCard({
  termine,
  sitzungen,
  navigate,
}: {
  termine: ReturnType<typeof useTermineByDateRange>;
  sitzungen: DashboardSummary['terminSitzungen'] | undefined;
  navigate: NavigateFunction;
}) {
  const terminRows = todaysTerminRows(termine.data, sitzungen);
  return (
    <Card withBorder padding="lg">
      <Group justify="space-between" mb="md">
        <Title order={4}>Heutige Termine</Title>
        <Text size="sm" c="dimmed">
          {dayjs().format('dddd, D. MMMM')}
        </Text>
      </Group>
      <QueryView
        query={termine}
        loadingText="Termine werden geladen..."
        isEmpty={terminRows.length === 0}
        empty={<Text c="dimmed">Keine Termine für heute</Text>}
      >
        <Stack gap="xs">
          {terminRows.map(({ termin, blocker, label, note }) => (
            <Row key={termin.id} testId="dashboard-termin" onClick={() => navigate(ROUTES.KALENDER)}>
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
  );
}

function OffeneRechnungenCard({ summary, navigate }: { summary: ReturnType<typeof useDashboardSummary>; navigate: NavigateFunction }) {
  const openCount = summary.data?.offeneRechnungenCount ?? 0;
  return (
    <Card withBorder padding="lg">
      <Group justify="space-between" mb="md">
        <Title order={4}>Offene Rechnungen</Title>
        {openCount > 0 && (
          <Badge color="orange" variant="light" data-testid="dashboard-open-count">
            {openCount}
          </Badge>
        )}
      </Group>
      <QueryView
        query={summary}
        loadingText="Rechnungen werden geladen..."
        isEmpty={openCount === 0}
        empty={<Text c="dimmed">Keine offenen Rechnungen</Text>}
      >
        <Stack gap="xs">
          {(summary.data?.aeltesteOffeneRechnungen ?? []).map((r) => (
            <Row key={r.id} testId="dashboard-open" onClick={() => navigate(routeTo('RECHNUNG_DETAIL', r.id))}>
              <TwoLines top={r.rechnungsnummer} bottom={r.patientName} />
              <StatusBadge kind="rechnung" value={r.status} />
            </Row>
          ))}
        </Stack>
      </QueryView>
    </Card>
  );
}

function NearLimitCard({ therapien, navigate }: { therapien: DashboardSummary['therapienNaheLimit']; navigate: NavigateFunction }) {
  return (
    <Card withBorder padding="lg">
      <Group gap="xs" mb="md">
        <IconAlertTriangle size={20} color="var(--mantine-color-orange-6)" />
        <Title order={4}>Therapien nahe Sitzungslimit</Title>
      </Group>
      <Stack gap="xs">
        {therapien.map((t) => {
          const planned = t.geplanteSitzungen ?? 0;
          return (
            <Paper
              key={t.id}
              withBorder
              shadow="none"
              p="sm"
              style={{ cursor: 'pointer' }}
              data-testid="dashboard-near-limit"
              {...openable(() => navigate(routeTo('THERAPIE_DETAIL', t.id)))}
            >
              <Group justify="space-between" wrap="nowrap" mb={6}>
                <TwoLines top={t.patientName} bottom={t.diagnoseIcd10 || 'Keine Diagnose'} />
                <Text c="orange" fw={600}>
                  {t.verwendeteSitzungen} / {planned}
                </Text>
              </Group>
              <SitzungenProgress size="sm" color="orange" used={t.verwendeteSitzungen} planned={planned} />
            </Paper>
          );
        })}
      </Stack>
    </Card>
  );
}

export function DashboardPage() {
  const navigate = useNavigate();
  const today = todayIso();
  // One summary stands for the patient, therapy, invoice and session lists and the
  // overdue list: the host counts and cuts them as those lists would.
  const summary = useDashboardSummary(today);
  const termine = useTermineByDateRange(today, today);
  const s = summary.data;
  const overdue = s?.ueberfaellige ?? [];

  return (
    <Stack gap="xl">
      <Greeting />
      <QueryView query={combineReads(summary, termine)} loadingText="Übersicht wird geladen...">
        <Counters summary={s} todaysCount={activeTermine(termine.data).length} navigate={navigate} />
      </QueryView>
      {overdue.length > 0 && <UeberfaelligeCard overdue={overdue} count={s?.ueberfaelligeCount} navigate={navigate} />}
      <SimpleGrid cols={{ base: 1, lg: 2 }}>
        <TodaysTermineCard termine={termine} sitzungen={s?.terminSitzungen} navigate={navigate} />
        <OffeneRechnungenCard summary={summary} navigate={navigate} />
      </SimpleGrid>
      {s && s.therapienNaheLimit.length > 0 && <NearLimitCard therapien={s.therapienNaheLimit} navigate={navigate} />}
    </Stack>
  );
}
