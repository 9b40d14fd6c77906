import { Paper, Text } from '@mantine/core';
import { memo, useCallback, useLayoutEffect, useMemo, useRef, useState, type DragEvent, type KeyboardEvent, type MouseEvent } from 'react';

import type { Sitzung, Termin } from '../../api/types';
import { dayjs } from '../../lib/dayjs';
import { isoDate } from '../../lib/format';
import { addDays, blockBox, byDay, HOUR_PX, HOURS, hourText, outsideHours, startHourOf } from './calendar';
import { sitzungenByTermin, terminColor, terminLabel } from '../../lib/termine';
import './kalender.css';

export interface WeekViewProps {
  firstDay: Date;
  termine: Termin[];
  sitzungen: Sitzung[];
  onTerminClick: (termin: Termin) => void;
  onSlotClick: (datum: string, uhrzeit: string) => void;
  onDrop: (terminId: number, datum: string, uhrzeit: string) => void;
  days?: number;
  workStart?: string;
  workEnd?: string;
}

const NO_TERMINE: Termin[] = [];

interface Hovered {
  termin: Termin;
  sitzung: Sitzung | undefined;
  x: number;
  y: number;
}

export const WeekView = memo(function WeekView({
  firstDay,
  termine,
  sitzungen,
  onTerminClick,
  onSlotClick,
  onDrop,
  days = 7,
  workStart = '08:00',
  workEnd = '18:00',
}: WeekViewProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const startHour = startHourOf(workStart);
  useLayoutEffect(() => {
    if (scroller.current) scroller.current.scrollTop = startHour * HOUR_PX;
  }, [startHour]);

  const [dragging, setDragging] = useState<number | null>(null);
  const [over, setOver] = useState<Slot | null>(null);
  const [hovered, setHovered] = useState<Hovered | null>(null);

  const today = isoDate(new Date());
  const dayList = useMemo(() => Array.from({ length: days }, (_, i) => addDays(firstDay, i)), [firstDay, days]);
  const sitzungByTermin = useMemo(() => sitzungenByTermin(sitzungen), [sitzungen]);
  const perDay = useMemo(() => byDay(termine), [termine]);
  const shownCount = dayList.reduce((n, d) => n + (perDay.get(isoDate(d))?.length ?? 0), 0);

  // Stable handlers, so that the hour cells of a day paint again only when that day changes.
  const actions = useRef({ onSlotClick, onDrop });
  actions.current = { onSlotClick, onDrop };
  const slot = useCallback((datum: string, hour: number) => actions.current.onSlotClick(datum, hourText(hour)), []);
  const dropAt = useCallback((id: number, datum: string, hour: number) => {
    setOver(null);
    setDragging(null);
    actions.current.onDrop(id, datum, hourText(hour));
  }, []);

  // The blocks' events, handled here for all of them: the block is the nearest element with data-termin.
  const byId = useMemo(() => new Map(termine.map((t) => [t.id, t])), [termine]);
  const blockAt = (target: EventTarget | null): { el: HTMLElement; termin: Termin } | null => {
    const el = target instanceof Element ? target.closest<HTMLElement>('.kal-block') : null;
    const termin = el ? byId.get(Number(el.dataset.termin)) : undefined;
    return el && termin ? { el, termin } : null;
  };
  const blockEvents = {
    onClick: (e: MouseEvent) => {
      const b = blockAt(e.target);
      if (b) onTerminClick(b.termin);
    },
    onKeyDown: (e: KeyboardEvent) => {
      if (e.key !== 'Enter' && e.key !== ' ') return;
      const b = blockAt(e.target);
      if (!b || b.el !== e.target) return;
      e.preventDefault();
      onTerminClick(b.termin);
    },
    onDragStart: (e: DragEvent) => {
      const b = blockAt(e.target);
      if (!b) return;
      e.dataTransfer.setData('text/plain', String(b.termin.id));
      e.dataTransfer.effectAllowed = 'move';
      setHovered(null);
      setDragging(b.termin.id);
    },
    onDragEnd: (e: DragEvent) => {
      if (!blockAt(e.target)) return;
      setDragging(null);
      setOver(null);
    },
    onMouseOver: (e: MouseEvent) => {
      const b = blockAt(e.target);
      if (!b || b.el.contains(e.relatedTarget as Node | null)) return;
      const r = b.el.getBoundingClientRect();
      setHovered({ termin: b.termin, sitzung: sitzungByTermin.get(b.termin.id), x: r.right + 8, y: r.top });
    },
    onMouseOut: (e: MouseEvent) => {
      const b = blockAt(e.target);
      if (b && !b.el.contains(e.relatedTarget as Node | null)) setHovered(null);
    },
  };

  return (
    <div className="kal-box kal-week" data-testid="week-view" data-blocks={shownCount}>
      <div className="kal-scroll" ref={scroller} role="region" tabIndex={0} aria-label="Stunden" onScroll={() => setHovered(null)}>
        <div className="kal-head">
          <div className="kal-gutter" />
          {dayList.map((d, i) => {
            const isToday = isoDate(d) === today;
            return (
              // Columns keep their place from week to week, so a new week only changes what differs.
              <div key={i} className="kal-head-cell" data-today={isToday || undefined}>
                <Text size="xs" c="dimmed">
                  {dayjs(d).format('ddd')}
                </Text>
                <div className="kal-head-day">{d.getDate()}</div>
              </div>
            );
          })}
        </div>
        <div className="kal-body" {...blockEvents}>
          <div className="kal-times">
            {HOURS.map((label, hour) => (
              <div key={label} className="kal-time" data-outside={outsideHours(hour, workStart, workEnd) || undefined}>
                {label}
              </div>
            ))}
          </div>
          {dayList.map((d, i) => {
            const datum = isoDate(d);
            const isToday = datum === today;
            const dayTermine = perDay.get(datum) ?? NO_TERMINE;
            return (
              <div key={i} className="kal-day" data-day={datum}>
                <DayCells
                  datum={datum}
                  isToday={isToday}
                  workStart={workStart}
                  workEnd={workEnd}
                  overHour={over?.datum === datum ? over.hour : null}
                  dragActive={dragging !== null}
                  onSlot={slot}
                  onOver={setOver}
                  onDropAt={dropAt}
                />
                <DayBlocks
                  termine={dayTermine}
                  sitzungByTermin={sitzungByTermin}
                  dragged={dragging !== null && dayTermine.some((t) => t.id === dragging) ? dragging : null}
                />
              </div>
            );
          })}
        </div>
      </div>
      {hovered && dragging === null && <BlockTooltip {...hovered} />}
    </div>
  );
});

interface Slot {
  datum: string;
  hour: number;
}

interface DayCellsProps {
  datum: string;
  isToday: boolean;
  workStart: string;
  workEnd: string;
  overHour: number | null;
  dragActive: boolean;
  onSlot: (datum: string, hour: number) => void;
  onOver: (update: (slot: Slot | null) => Slot | null) => void;
  onDropAt: (id: number, datum: string, hour: number) => void;
}

/**
 * The 24 hour cells of one day: a click opens the dialog there, a drop moves the dragged block there.
 * Only the cell under the pointer carries the plus button, so a week holds one instead of 168.
 */
const DayCells = memo(function DayCells({
  datum,
  isToday,
  workStart,
  workEnd,
  overHour,
  dragActive,
  onSlot,
  onOver,
  onDropAt,
}: DayCellsProps) {
  const [plusHour, setPlusHour] = useState<number | null>(null);
  return (
    <>
      {HOURS.map((label, hour) => (
        <div
          key={label}
          className="kal-cell"
          data-hour={hour}
          data-today={isToday || undefined}
          data-outside={outsideHours(hour, workStart, workEnd) || undefined}
          data-over={overHour === hour || undefined}
          onClick={() => onSlot(datum, hour)}
          onMouseEnter={() => setPlusHour(hour)}
          onMouseLeave={() => setPlusHour((h) => (h === hour ? null : h))}
          onDragOver={(e) => {
            if (!dragActive && !e.dataTransfer.types.includes('text/plain')) return;
            e.preventDefault();
            if (overHour !== hour) onOver(() => ({ datum, hour }));
          }}
          onDragLeave={() => onOver((o) => (o && o.datum === datum && o.hour === hour ? null : o))}
          onDrop={(e) => {
            e.preventDefault();
            const id = Number.parseInt(e.dataTransfer.getData('text/plain'), 10);
            if (Number.isFinite(id)) onDropAt(id, datum, hour);
          }}
        >
          {plusHour === hour && (
            <button
              type="button"
              className="kal-plus"
              aria-label={`Termin am ${datum} um ${label} anlegen`}
              tabIndex={-1}
              onClick={(e) => {
                e.stopPropagation();
                onSlot(datum, hour);
              }}
            >
              +
            </button>
          )}
        </div>
      ))}
    </>
  );
});

interface DayBlocksProps {
  termine: Termin[];
  sitzungByTermin: Map<number, Sitzung>;
  /** The dragged appointment when it is one of this day's, else null. */
  dragged: number | null;
}

/**
 * One day's blocks, each one element with its two lines in one text; their events are handled once for the
 * whole grid (see WeekView). Colours come from the style sheet by data-color, so a block carries only
 * its own geometry inline.
 */
const DayBlocks = memo(function DayBlocks({ termine, sitzungByTermin, dragged }: DayBlocksProps) {
  return termine.map((t) => {
    const sitzung = sitzungByTermin.get(t.id);
    const { top, height } = blockBox(t);
    const blocker = !sitzung;
    const label = terminLabel(t, sitzung);
    return (
      <div
        key={t.id}
        className="kal-block"
        data-testid="termin-block"
        data-termin={t.id}
        data-color={terminColor(t, sitzung)}
        data-blocker={blocker || undefined}
        data-cancelled={t.absage ? true : undefined}
        data-dragged={dragged === t.id || undefined}
        role="button"
        tabIndex={0}
        aria-label={`${t.uhrzeit} ${label}`}
        draggable
        style={{ top, height }}
      >
        {blockText(blocker ? label : t.uhrzeit, blocker ? t.uhrzeit : label, t.dauer >= 30)}
      </div>
    );
  });
});

/** A block's lines as one text: the style sheet keeps the line break, and a block stays one element and one text. */
const blockText = (first: string, second: string, both: boolean) => (both ? `${first}\n${second}` : first);

function BlockTooltip({ termin: t, sitzung, x, y }: Hovered) {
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
