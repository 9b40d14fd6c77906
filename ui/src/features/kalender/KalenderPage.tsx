import { ActionIcon, Button, Card, Group, SegmentedControl, Stack, Text, Title } from '@mantine/core';
import { notifications } from '@mantine/notifications';
import { IconChevronLeft, IconChevronRight, IconPlus } from '@tabler/icons-react';
import { useQueryClient } from '@tanstack/react-query';
import { memo, useCallback, useEffect, useMemo, useRef } from 'react';

import {
  useCreateSitzung,
  useCreateTermin,
  useCreateTerminabsage,
  useDeleteTermin,
  useDeleteTerminabsage,
  useUpdateTermin,
} from '../../api/mutations';
import { prefetchTermineByDateRange, usePraxis, useSitzungen, useTermineByDateRange } from '../../api/queries';
import type { NewTermin, NewTerminabsage, Termin } from '../../api/types';
import { LoadingState } from '../../components/LoadingState';
import { combineReads, QueryView } from '../../components/QueryView';
import { refusalOr } from '../../lib/errors';
import { useKeptState } from '../../lib/form';
import { formatDate, todayIso } from '../../lib/format';
import { notifyFailure, notifySuccess } from '../../lib/notify';
import { rangeOf, subtitle, useCalendarStore, weekStart, type ViewMode } from './calendar';
import { sitzungenByTermin } from '../../lib/termine';
import { MonthView } from './MonthView';
import { TerminDialog, type SitzungData } from './TerminDialog';
import { WeekView } from './WeekView';

interface DialogState {
  opened: boolean;
  termin: Termin | null;
  initialDate?: string;
  initialTime?: string;
}

const CLOSED: DialogState = { opened: false, termin: null };
const NONE: Termin[] = [];

interface PaintedRange {
  viewMode: ViewMode;
  currentDate: Date;
  /** The week view's first column. */
  firstDay: Date;
  termine: Termin[];
}

/** The range to paint; the one painted before when nothing changed, so the grid need not paint again. */
function samePainted(before: PaintedRange | null, viewMode: ViewMode, currentDate: Date, termine: Termin[]): PaintedRange {
  if (before && before.viewMode === viewMode && before.currentDate === currentDate && before.termine === termine) return before;
  return { viewMode, currentDate, termine, firstDay: viewMode === 'week' ? weekStart(currentDate) : currentDate };
}

/** Reports a failure, in the back end's words when it refused by a rule, and hands it on, so that the dialog stays open. */
async function reported<T>(action: () => Promise<T>, failure: string): Promise<T> {
  try {
    return await action();
  } catch (e) {
    notifyFailure('Fehler', refusalOr(e, failure));
    throw e;
  }
}

/** A new range is asked for as soon as it is chosen, before the page renders it: the host reads while the grid paints. */
function usePrefetchChosenRange() {
  const client = useQueryClient();
  useEffect(
    () =>
      useCalendarStore.subscribe((now, before) => {
        if (now.currentDate === before.currentDate && now.viewMode === before.viewMode) return;
        const range = rangeOf(now.viewMode, now.currentDate);
        void prefetchTermineByDateRange(client, range.startDate, range.endDate);
      }),
    [client],
  );
}

/**
 * What the appointment dialog does to `edited` (null: a new appointment), each failure
 * reported and handed on so that the dialog stays open; and the move of a dragged
 * appointment. The dialog's actions are one object for the page's life, so the dialog
 * and the controls paint again only when what they show changes, not with every range.
 */
function useTerminActions(edited: Termin | null) {
  const createTermin = useCreateTermin();
  const createSitzung = useCreateSitzung();
  const updateTermin = useUpdateTermin();
  const deleteTermin = useDeleteTermin();
  const createAbsage = useCreateTerminabsage();
  const deleteAbsage = useDeleteTerminabsage();
  const busy = [createTermin, createSitzung, updateTermin, deleteTermin, createAbsage, deleteAbsage].some((m) => m.isPending);

  const save = async (termin: NewTermin, sitzung?: SitzungData) => {
    if (edited) {
      await reported(() => updateTermin.mutateAsync({ id: edited.id, termin }), 'Der Termin konnte nicht gespeichert werden.');
      notifySuccess('Termin aktualisiert', 'Der Termin wurde erfolgreich gespeichert.');
      return;
    }
    await reported(async () => {
      const id = await createTermin.mutateAsync(termin);
      if (!sitzung) return;
      try {
        await createSitzung.mutateAsync({ terminId: id, ...sitzung });
      } catch (e) {
        // An appointment without its session would stay behind as a blocker, and a retry would add a second one.
        await deleteTermin.mutateAsync({ id }).catch((cleanup: unknown) => {
          console.error('Der Termin ohne Sitzung konnte nicht entfernt werden:', cleanup);
        });
        throw e;
      }
    }, 'Der Termin konnte nicht gespeichert werden.');
    if (sitzung) notifySuccess('Termin erstellt', 'Der neue Termin mit Sitzung wurde erfolgreich angelegt.');
    else notifySuccess('Blocker erstellt', 'Der neue Blocker wurde erfolgreich angelegt.');
  };

  const remove = async (id: number) => {
    await reported(() => deleteTermin.mutateAsync({ id }), 'Der Termin konnte nicht gelöscht werden.');
    notifySuccess('Termin gelöscht', 'Der Termin wurde erfolgreich gelöscht.');
  };

  const cancel = async (_id: number, absage: NewTerminabsage) => {
    await reported(() => createAbsage.mutateAsync(absage), 'Die Absage konnte nicht gespeichert werden.');
    notifications.show({ title: 'Termin abgesagt', message: 'Die Absage wurde erfasst.', color: 'orange' });
  };

  const reinstate = async (absageId: number) => {
    await reported(() => deleteAbsage.mutateAsync(absageId), 'Die Absage konnte nicht aufgehoben werden.');
    notifySuccess('Absage aufgehoben', 'Der Termin ist wieder aktiv.');
  };

  const latest = useRef({ save, remove, cancel, reinstate });
  latest.current = { save, remove, cancel, reinstate };
  const actions = useMemo(
    () => ({
      save: (termin: NewTermin, sitzung?: SitzungData) => latest.current.save(termin, sitzung),
      remove: (id: number) => latest.current.remove(id),
      cancel: (id: number, absage: NewTerminabsage) => latest.current.cancel(id, absage),
      reinstate: (absageId: number) => latest.current.reinstate(absageId),
    }),
    [],
  );

  const moveTermin = updateTermin.mutate;
  const move = useCallback(
    (t: Termin, datum: string, uhrzeit: string) => {
      moveTermin(
        { id: t.id, termin: { datum, uhrzeit, dauer: t.dauer, notiz: t.notiz } },
        {
          onSuccess: () => notifySuccess('Termin verschoben', `Der Termin wurde auf ${formatDate(datum)} um ${uhrzeit} verschoben.`),
          // A refused move (its session billed, say) says why; the block stays where it was.
          onError: (e) => notifyFailure('Termin nicht verschoben', refusalOr(e, 'Der Termin konnte nicht verschoben werden.')),
        },
      );
    },
    [moveTermin],
  );
  return { actions, move, busy };
}

/**
 * The page's frame and the appointment dialog. The header and the grid follow the chosen range on their own,
 * so that a new range or its answer paints only what shows it.
 */
export function KalenderPage() {
  const sitzungen = useSitzungen();
  // The dialog open at a lock opens again after it, with what it held.
  const [dialog, setDialog] = useKeptState<DialogState>({ key: 'kalender-dialog' }, CLOSED);
  usePrefetchChosenRange();
  const { actions, move, busy } = useTerminActions(dialog.termin);

  const sitzungByTermin = useMemo(() => sitzungenByTermin(sitzungen.data), [sitzungen.data]);
  const dialogSitzung = dialog.termin ? (sitzungByTermin.get(dialog.termin.id) ?? null) : null;

  const openTermin = useCallback((termin: Termin) => setDialog({ opened: true, termin }), []);
  const openSlot = useCallback(
    (datum: string, uhrzeit: string) => setDialog({ opened: true, termin: null, initialDate: datum, initialTime: uhrzeit }),
    [],
  );
  const goTo = useCalendarStore((s) => s.goTo);
  const setViewMode = useCalendarStore((s) => s.setViewMode);
  const openDay = useCallback(
    (day: Date) => {
      goTo(day);
      setViewMode('week');
    },
    [goTo, setViewMode],
  );
  const closeDialog = useCallback(() => setDialog(CLOSED), []);
  const openNew = useCallback(() => setDialog({ opened: true, termin: null, initialDate: todayIso(), initialTime: '09:00' }), []);

  return (
    <Stack gap="md" style={{ height: '100%' }}>
      <CalendarHeader onNew={openNew} />
      <Card withBorder padding={0} style={{ flex: 1, minHeight: 600, display: 'flex' }}>
        <CalendarGrid onTerminClick={openTermin} onSlotClick={openSlot} onMove={move} onDayClick={openDay} />
      </Card>
      <TerminDialog
        opened={dialog.opened}
        onClose={closeDialog}
        termin={dialog.termin}
        sitzung={dialogSitzung}
        initialDate={dialog.initialDate}
        initialTime={dialog.initialTime}
        onSave={actions.save}
        onDelete={actions.remove}
        onCancel={actions.cancel}
        onReinstate={actions.reinstate}
        busy={busy}
      />
    </Stack>
  );
}

/** The title, the chosen range and the controls. */
const CalendarHeader = memo(function CalendarHeader({ onNew }: { onNew: () => void }) {
  const viewMode = useCalendarStore((s) => s.viewMode);
  const currentDate = useCalendarStore((s) => s.currentDate);
  return (
    <Group justify="space-between" align="flex-start">
      <div>
        <Title order={2}>Kalender</Title>
        <Text c="dimmed" size="sm" data-testid="kalender-untertitel">
          {subtitle(viewMode, currentDate)}
        </Text>
      </div>
      <ViewControls viewMode={viewMode} onNew={onNew} />
    </Group>
  );
});

interface CalendarGridProps {
  onTerminClick: (termin: Termin) => void;
  onSlotClick: (datum: string, uhrzeit: string) => void;
  onMove: (termin: Termin, datum: string, uhrzeit: string) => void;
  onDayClick: (day: Date) => void;
}

/** The chosen range's grid, with its loading and failure states. */
const CalendarGrid = memo(function CalendarGrid({ onTerminClick, onSlotClick, onMove, onDayClick }: CalendarGridProps) {
  const viewMode = useCalendarStore((s) => s.viewMode);
  const currentDate = useCalendarStore((s) => s.currentDate);
  const { startDate, endDate } = rangeOf(viewMode, currentDate);
  const termine = useTermineByDateRange(startDate, endDate);
  const sitzungen = useSitzungen();
  const praxis = usePraxis();

  // Both reads count: the blocks need the sessions to know their colour and label.
  const reads = combineReads(termine, sitzungen);
  // While another range loads, the grid keeps showing the range painted last (under the loading cover),
  // so that the answer paints the new range in one pass instead of an empty grid first.
  const painted = useRef<PaintedRange | null>(null);
  if (termine.isSuccess) painted.current = samePainted(painted.current, viewMode, currentDate, termine.data);
  const grid = painted.current ?? samePainted(null, viewMode, currentDate, NONE);
  const workStart = praxis.data?.arbeitszeitStart || '08:00';
  const workEnd = praxis.data?.arbeitszeitEnde || '18:00';

  const shownTermine = grid.termine;
  const drop = useCallback(
    (id: number, datum: string, uhrzeit: string) => {
      const t = shownTermine.find((x) => x.id === id);
      if (t) onMove(t, datum, uhrzeit);
    },
    [shownTermine, onMove],
  );

  if (reads.isError || !sitzungen.isSuccess)
    return (
      <Stack justify="center" style={{ flex: 1 }}>
        <QueryView query={reads} loadingText="Termine werden geladen...">
          {null}
        </QueryView>
      </Stack>
    );
  return (
    // The grid stays while another range loads; the loading state covers it until the answer is there.
    <div className="kal-stage">
      {grid.viewMode === 'month' ? (
        <MonthView currentDate={grid.currentDate} termine={grid.termine} sitzungen={sitzungen.data} onDayClick={onDayClick} />
      ) : (
        <WeekView
          firstDay={grid.firstDay}
          days={grid.viewMode === 'week' ? 7 : 1}
          termine={grid.termine}
          sitzungen={sitzungen.data}
          onTerminClick={onTerminClick}
          onSlotClick={onSlotClick}
          onDrop={drop}
          workStart={workStart}
          workEnd={workEnd}
        />
      )}
      {!termine.isSuccess && (
        <div className="kal-cover">
          <LoadingState text="Termine werden geladen..." />
        </div>
      )}
    </div>
  );
});

const VIEW_CHOICES = [
  { value: 'month', label: 'Monat' },
  { value: 'week', label: 'Woche' },
  { value: 'day', label: 'Tag' },
];

/** The view switch, today, back, forward and "Neuer Termin"; the store's actions never change. */
const ViewControls = memo(function ViewControls({ viewMode, onNew }: { viewMode: ViewMode; onNew: () => void }) {
  const { goToday, setViewMode, step } = useCalendarStore.getState();
  return (
    <Group gap="sm">
      <SegmentedControl size="xs" value={viewMode} onChange={(v) => setViewMode(v as ViewMode)} data={VIEW_CHOICES} />
      <Button variant="light" onClick={goToday}>
        Heute
      </Button>
      <ActionIcon variant="light" size="lg" aria-label="Zurück" onClick={() => step(-1)}>
        <IconChevronLeft size={18} />
      </ActionIcon>
      <ActionIcon variant="light" size="lg" aria-label="Weiter" onClick={() => step(1)}>
        <IconChevronRight size={18} />
      </ActionIcon>
      <Button leftSection={<IconPlus size={16} />} onClick={onNew}>
        Neuer Termin
      </Button>
    </Group>
  );
});
