import { useCallback, useLayoutEffect, useMemo, useRef, useState, type DragEvent, type KeyboardEvent, type MouseEvent } from 'react';

import type { Sitzung, Termin } from '../../../api/types';
import { isoDate } from '../../../lib/format';
import { sitzungenByTermin } from '../../../lib/termine';
import { addDays, byDay, HOUR_PX, hourText, startHourOf } from '../calendar';

/** An hour cell of one day. */
export interface Slot {
  datum: string;
  hour: number;
}

/** The block under the pointer, and where its tooltip goes. */
export interface Hovered {
  termin: Termin;
  sitzung: Sitzung | undefined;
  x: number;
  y: number;
}

/** The scroller, opened at the start of the working hours. */
export function useScrollToWorkStart(workStart: string) {
  const scroller = useRef<HTMLDivElement>(null);
  const startHour = startHourOf(workStart);
  useLayoutEffect(() => {
    if (scroller.current) scroller.current.scrollTop = startHour * HOUR_PX;
  }, [startHour]);
  return scroller;
}

/** The shown days, the appointments of each and their sessions, and how many blocks the range shows. */
export function useWeekDays(firstDay: Date, days: number, termine: Termin[], sitzungen: Sitzung[]) {
  const dayList = useMemo(() => Array.from({ length: days }, (_, i) => addDays(firstDay, i)), [firstDay, days]);
  const sitzungByTermin = useMemo(() => sitzungenByTermin(sitzungen), [sitzungen]);
  const perDay = useMemo(() => byDay(termine), [termine]);
  const shownCount = dayList.reduce((n, d) => n + (perDay.get(isoDate(d))?.length ?? 0), 0);
  return { dayList, sitzungByTermin, perDay, shownCount };
}

/**
 * The dragged block and the hour cell under it, and the cells' click and drop. The handlers are stable,
 * so that the hour cells of a day paint again only when that day changes.
 */
export function useWeekDrag(
  onSlotClick: (datum: string, uhrzeit: string) => void,
  onDrop: (terminId: number, datum: string, uhrzeit: string) => void,
) {
  const [dragging, setDragging] = useState<number | null>(null);
  const [over, setOver] = useState<Slot | null>(null);
  const actions = useRef({ onSlotClick, onDrop });
  actions.current = { onSlotClick, onDrop };
  const slot = useCallback((datum: string, hour: number) => actions.current.onSlotClick(datum, hourText(hour)), []);
  const dropAt = useCallback((id: number, datum: string, hour: number) => {
    setOver(null);
    setDragging(null);
    actions.current.onDrop(id, datum, hourText(hour));
  }, []);
  return { dragging, setDragging, over, setOver, slot, dropAt };
}

interface BlockEventsArgs {
  termine: Termin[];
  sitzungByTermin: Map<number, Sitzung>;
  onTerminClick: (termin: Termin) => void;
  setDragging: (id: number | null) => void;
  setOver: (slot: Slot | null) => void;
}

/** The blocks' events, handled once for all of them: the block is the nearest element with data-termin. */
export function useBlockEvents({ termine, sitzungByTermin, onTerminClick, setDragging, setOver }: BlockEventsArgs) {
  const [hovered, setHovered] = useState<Hovered | null>(null);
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
  return { hovered, clearHovered: () => setHovered(null), blockEvents };
}
