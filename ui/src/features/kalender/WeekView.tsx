import { Paper, Text } from '@mantine/core';
import { memo, useCallback, useLayoutEffect, useMemo, useRef, useState } from 'react';

import type { Sitzung, Termin } from '../../api/types';
import { dayjs } from '../../lib/dayjs';
import {
  addDays,
  blockBox,
  byDay,
  HOUR_PX,
  HOURS,
  hourText,
  isoDay,
  outsideHours,
  startHourOf,
} from './calendar';
import { sessionsByTermin, terminColor, terminLabel } from './termine';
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

interface Hovered {
  termin: Termin;
  sitzung: Sitzung | undefined;
  x: number;
  y: number;
}

export function WeekView({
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

  const today = isoDay(new Date());
  const dayList = useMemo(() => Array.from({ length: days }, (_, i) => addDays(firstDay, i)), [firstDay, days]);
  const sessions = useMemo(() => sessionsByTermin(sitzungen), [sitzungen]);
  const perDay = useMemo(() => byDay(termine), [termine]);
  const startDrag = useCallback((id: number) => {
    setHovered(null);
    setDragging(id);
  }, []);
  const endDrag = useCallback(() => {
    setDragging(null);
    setOver(null);
  }, []);
  const shownCount = dayList.reduce((n, d) => n + (perDay.get(isoDay(d))?.length ?? 0), 0);

  // Stable handlers, so that the hour cells of a day paint again only when that day changes.
  const actions = useRef({ onSlotClick, onDrop });
  actions.current = { onSlotClick, onDrop };
  const slot = useCallback((datum: string, hour: number) => actions.current.onSlotClick(datum, hourText(hour)), []);
  const dropAt = useCallback((id: number, datum: string, hour: number) => {
    setOver(null);
    setDragging(null);
    actions.current.onDrop(id, datum, hourText(hour));
  }, []);

  return (
    <div className="kal-box kal-week" data-testid="week-view" data-blocks={shownCount}>
      <div className="kal-scroll" ref={scroller} onScroll={() => setHovered(null)}>
        <div className="kal-head">
          <div className="kal-gutter" />
          {dayList.map((d, i) => {
            const isToday = isoDay(d) === today;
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
        <div className="kal-body">
          <div className="kal-times">
            {HOURS.map((label, hour) => (
              <div key={label} className="kal-time" data-outside={outsideHours(hour, workStart, workEnd) || undefined}>
                {label}
              </div>
            ))}
          </div>
          {dayList.map((d, i) => {
            const datum = isoDay(d);
            const isToday = datum === today;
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
                {(perDay.get(datum) ?? []).map((t) => (
                  <Block
                    key={t.id}
                    termin={t}
                    sitzung={sessions.get(t.id)}
                    dragged={dragging === t.id}
                    onClick={onTerminClick}
                    onDragStart={startDrag}
                    onDragEnd={endDrag}
                    onHover={setHovered}
                  />
                ))}
              </div>
            );
          })}
        </div>
      </div>
      {hovered && dragging === null && <BlockTooltip {...hovered} />}
    </div>
  );
}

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

/** The 24 hour cells of one day: a click opens the dialog there, a drop moves the dragged block there. */
const DayCells = memo(function DayCells({ datum, isToday, workStart, workEnd, overHour, dragActive, onSlot, onOver, onDropAt }: DayCellsProps) {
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
        </div>
      ))}
    </>
  );
});

interface BlockProps {
  termin: Termin;
  sitzung: Sitzung | undefined;
  dragged: boolean;
  onClick: (t: Termin) => void;
  onDragStart: (id: number) => void;
  onDragEnd: () => void;
  onHover: (h: Hovered | null) => void;
}

const Block = memo(function Block({ termin: t, sitzung, dragged, onClick, onDragStart, onDragEnd, onHover }: BlockProps) {
  const { top, height } = blockBox(t);
  const color = terminColor(t, sitzung);
  const blocker = !sitzung;
  const label = terminLabel(t, sitzung);
  return (
    <div
      className="kal-block"
      data-testid="termin-block"
      data-termin={t.id}
      data-color={color}
      data-blocker={blocker || undefined}
      data-cancelled={t.absage ? true : undefined}
      data-dragged={dragged || undefined}
      role="button"
      tabIndex={0}
      aria-label={`${t.uhrzeit} ${label}`}
      style={{
        top,
        height,
        background: `var(--mantine-color-${color}-light)`,
        borderColor: blocker ? 'var(--mantine-color-gray-5)' : `var(--mantine-color-${color}-4)`,
      }}
      draggable
      onDragStart={(e) => {
        e.dataTransfer.setData('text/plain', String(t.id));
        e.dataTransfer.effectAllowed = 'move';
        onDragStart(t.id);
      }}
      onDragEnd={onDragEnd}
      onClick={(e) => {
        e.stopPropagation();
        onClick(t);
      }}
      onKeyDown={(e) => {
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          onClick(t);
        }
      }}
      onMouseEnter={(e) => {
        const r = e.currentTarget.getBoundingClientRect();
        onHover({ termin: t, sitzung, x: r.right + 8, y: r.top });
      }}
      onMouseLeave={() => onHover(null)}
    >
      <div className="kal-block-title" style={{ color: `var(--mantine-color-${color}-9)` }}>
        {blocker ? label : t.uhrzeit}
      </div>
      {t.dauer >= 30 && <div className="kal-block-sub">{blocker ? t.uhrzeit : label}</div>}
    </div>
  );
});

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
