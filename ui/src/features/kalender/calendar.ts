// The calendar's state and its pure rules: the shown range, colours and labels
// of appointments, the grid's geometry and the month's day cells. Every date is
// a local day.
import { create } from 'zustand';

import type { Termin } from '../../api/types';
import { dayjs } from '../../lib/dayjs';
import { isoDate } from '../../lib/format';

export type ViewMode = 'week' | 'month' | 'day';

/** Monday 00:00 of the week holding `date`. */
export function weekStart(date: Date): Date {
  const d = new Date(date.getFullYear(), date.getMonth(), date.getDate());
  d.setDate(d.getDate() - ((d.getDay() + 6) % 7));
  return d;
}
export const weekEnd = (date: Date) => addDays(weekStart(date), 6);
export const monthStart = (date: Date) => new Date(date.getFullYear(), date.getMonth(), 1);
export const monthEnd = (date: Date) => new Date(date.getFullYear(), date.getMonth() + 1, 0);

export function addDays(date: Date, days: number): Date {
  const d = new Date(date);
  d.setDate(d.getDate() + days);
  return d;
}

/** Plus or minus calendar months, the day clamped to the last day of a shorter month. */
export function addMonths(date: Date, months: number): Date {
  const target = new Date(date.getFullYear(), date.getMonth() + months, 1, date.getHours(), date.getMinutes());
  const last = new Date(target.getFullYear(), target.getMonth() + 1, 0).getDate();
  target.setDate(Math.min(date.getDate(), last));
  return target;
}

interface CalendarState {
  currentDate: Date;
  viewMode: ViewMode;
  goTo: (date: Date) => void;
  goToday: () => void;
  setViewMode: (mode: ViewMode) => void;
  /** One month, week or day back (-1) or forward (+1), by the view. */
  step: (direction: -1 | 1) => void;
}

export const useCalendarStore = create<CalendarState>((set) => ({
  currentDate: new Date(),
  viewMode: 'week',
  goTo: (date) => set({ currentDate: date }),
  goToday: () => set({ currentDate: new Date() }),
  setViewMode: (viewMode) => set({ viewMode }),
  step: (direction) =>
    set((s) => ({
      currentDate:
        s.viewMode === 'month'
          ? addMonths(s.currentDate, direction)
          : addDays(s.currentDate, s.viewMode === 'week' ? 7 * direction : direction),
    })),
}));

/** The days asked of the host; it includes both ends. */
export function rangeOf(mode: ViewMode, date: Date): { startDate: string; endDate: string } {
  switch (mode) {
    case 'month':
      return { startDate: isoDate(monthStart(date)), endDate: isoDate(addDays(monthEnd(date), 1)) };
    case 'week':
      return { startDate: isoDate(weekStart(date)), endDate: isoDate(addDays(weekStart(date), 7)) };
    case 'day':
      return { startDate: isoDate(date), endDate: isoDate(addDays(date, 1)) };
  }
}

export function subtitle(mode: ViewMode, date: Date): string {
  switch (mode) {
    case 'month':
      return dayjs(date).format('MMMM YYYY');
    case 'week':
      return `${dayjs(weekStart(date)).format('D. MMMM')} - ${dayjs(weekEnd(date)).format('D. MMMM YYYY')}`;
    case 'day':
      return dayjs(date).format('dddd, D. MMMM YYYY');
  }
}

// --- The week and day grid: 60 pixels per hour, one pixel per minute.

export const HOUR_PX = 60;
export const MIN_BLOCK_PX = 20;

const minutesOf = (uhrzeit: string) => {
  const [h, m] = uhrzeit.split(':').map((n) => Number.parseInt(n, 10));
  return (Number.isFinite(h) ? h : 0) * 60 + (Number.isFinite(m) ? m : 0);
};

export function blockBox(t: Pick<Termin, 'uhrzeit' | 'dauer'>): { top: number; height: number } {
  return { top: (minutesOf(t.uhrzeit) * HOUR_PX) / 60, height: Math.max(t.dauer, MIN_BLOCK_PX) };
}

/** Only the hour counts: rows before the start hour and from the end hour on are outside. */
export function outsideHours(hour: number, start: string, end: string): boolean {
  const from = Number.parseInt(start, 10);
  const to = Number.parseInt(end, 10);
  return hour < (Number.isFinite(from) ? from : 8) || hour >= (Number.isFinite(to) ? to : 18);
}

export const startHourOf = (start: string) => {
  const h = Number.parseInt(start, 10);
  return Number.isFinite(h) ? h : 8;
};

export const hourText = (hour: number) => `${String(hour).padStart(2, '0')}:00`;
export const HOURS = Array.from({ length: 24 }, (_, h) => hourText(h));

// --- The month grid

/** The days from the Monday on or before the first to the Sunday on or after the last. */
export function monthDays(date: Date): Date[] {
  const first = weekStart(monthStart(date));
  const last = addDays(weekStart(monthEnd(date)), 6);
  const days: Date[] = [];
  for (let d = first; d <= last; d = addDays(d, 1)) days.push(d);
  return days;
}

export const MAX_PILLS = 3;

/** A day's appointments by time, the first three as pills and the count beyond. */
export function dayPills(termine: Termin[]): { pills: Termin[]; more: number } {
  const sorted = [...termine].sort((a, b) => (a.uhrzeit < b.uhrzeit ? -1 : a.uhrzeit > b.uhrzeit ? 1 : 0));
  return { pills: sorted.slice(0, MAX_PILLS), more: Math.max(0, sorted.length - MAX_PILLS) };
}

/** The appointments grouped by their day. */
export function byDay(termine: Termin[]): Map<string, Termin[]> {
  const map = new Map<string, Termin[]>();
  for (const t of termine) {
    const list = map.get(t.datum);
    if (list) list.push(t);
    else map.set(t.datum, [t]);
  }
  return map;
}
