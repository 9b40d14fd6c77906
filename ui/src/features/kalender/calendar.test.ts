// The calendar's rules: ranges, stepping, geometry, working hours, colours,
// labels, the month grid and the appointment form.
import { describe, expect, it } from 'vitest';

import type { Sitzung, Termin } from '../../api/types';
import '../../lib/dayjs';
import { isoDate } from '../../lib/format';
import { addMonths, blockBox, dayPills, monthDays, outsideHours, rangeOf, subtitle, useCalendarStore, weekStart } from './calendar';
import { terminColor, terminLabel } from '../../lib/termine';
import { terminValues, toNewAbsage, toNewTermin } from './terminForm';

const day = (y: number, m: number, d: number) => new Date(y, m - 1, d, 10, 30);
const termin = (more: Partial<Termin> = {}): Termin => ({
  id: 1,
  datum: '2024-05-10',
  uhrzeit: '09:00',
  dauer: 50,
  notiz: null,
  absage: null,
  ...more,
});
const sitzung = { id: 3, terminId: 1, patientName: 'Anna Berg', goaCode: '870' } as Sitzung;
const absage = (kurzfristig: boolean) => ({ id: 9, terminId: 1, abgesagtVon: 'patient', kurzfristig, grund: null });

describe('the shown range and the header', () => {
  it.each([
    ['month', day(2024, 2, 14), '2024-02-01', '2024-03-01', 'Februar 2024'],
    ['week', day(2024, 2, 14), '2024-02-12', '2024-02-19', '12. Februar - 18. Februar 2024'],
    ['week', day(2024, 3, 3), '2024-02-26', '2024-03-04', '26. Februar - 3. März 2024'],
    ['day', day(2024, 12, 31), '2024-12-31', '2025-01-01', 'Dienstag, 31. Dezember 2024'],
  ] as const)('%s of %s', (mode, date, start, end, text) => {
    expect(rangeOf(mode, date)).toEqual({ startDate: start, endDate: end });
    expect(subtitle(mode, date)).toBe(text);
  });

  it('steps by view, clamping the day of a shorter month, and keeps the date across views', () => {
    expect(isoDate(addMonths(day(2024, 1, 31), 1))).toBe('2024-02-29');
    expect(isoDate(addMonths(day(2024, 3, 31), -1))).toBe('2024-02-29');
    expect(isoDate(addMonths(day(2024, 12, 15), 1))).toBe('2025-01-15');
    const store = useCalendarStore;
    store.setState({ currentDate: day(2024, 1, 31), viewMode: 'month' });
    store.getState().step(1);
    expect(isoDate(store.getState().currentDate)).toBe('2024-02-29');
    store.getState().setViewMode('week');
    store.getState().step(-1);
    expect(isoDate(store.getState().currentDate)).toBe('2024-02-22');
    store.getState().setViewMode('day');
    store.getState().step(1);
    expect(isoDate(store.getState().currentDate)).toBe('2024-02-23');
    store.getState().setViewMode('month');
    expect(isoDate(store.getState().currentDate)).toBe('2024-02-23');
    expect(isoDate(weekStart(day(2024, 3, 3)))).toBe('2024-02-26'); // a Sunday belongs to the week before
    expect(isoDate(new Date(2024, 0, 5, 23, 59))).toBe('2024-01-05'); // the local day, late in the evening too
  });
});

describe('the grid', () => {
  it.each([
    ['09:15', 50, 555, 50],
    ['09:00', 10, 540, 20],
    ['00:00', 180, 0, 180],
    ['23:30', 30, 1410, 30],
  ])('a block at %s for %i minutes', (uhrzeit, dauer, top, height) => {
    expect(blockBox({ uhrzeit, dauer })).toEqual({ top, height });
  });

  it('shades the hours outside the working hours by their hour only', () => {
    const outside = Array.from({ length: 24 }, (_, h) => h).filter((h) => outsideHours(h, '07:30', '16:00'));
    expect(outside).toEqual([0, 1, 2, 3, 4, 5, 6, 16, 17, 18, 19, 20, 21, 22, 23]);
  });
});

describe('appointments', () => {
  it.each([
    ['a session', termin(), sitzung, 'teal', 'Anna Berg'],
    ['a blocker with its name', termin({ notiz: 'Mittagspause' }), undefined, 'gray', 'Mittagspause'],
    ['a blocker without', termin(), undefined, 'gray', 'Blocker'],
    ['cancelled at short notice', termin({ absage: absage(true) }), sitzung, 'red', 'Anna Berg'],
    ['cancelled in time, a blocker', termin({ absage: absage(false) }), undefined, 'orange', 'Blocker'],
    ['a session without a name', termin({ notiz: 'Erstgespräch' }), { ...sitzung, patientName: '' }, 'teal', 'Erstgespräch'],
  ] as const)('%s', (_, t, s, color, label) => {
    expect(terminColor(t, s)).toBe(color);
    expect(terminLabel(t, s)).toBe(label);
  });

  it('shows at most three pills of a day by time and counts the rest', () => {
    const times = ['14:00', '08:30', '11:00', '09:15', '17:45'];
    const { pills, more } = dayPills(times.map((uhrzeit, id) => termin({ id, uhrzeit })));
    expect(pills.map((t) => t.uhrzeit)).toEqual(['08:30', '09:15', '11:00']);
    expect(more).toBe(2);
  });

  it('lays a month out from the Monday before to the Sunday after', () => {
    const days = monthDays(day(2024, 2, 14)).map(isoDate);
    expect([days[0], days.at(-1), days.length]).toEqual(['2024-01-29', '2024-03-03', 35]);
  });
});

describe('the appointment form', () => {
  it('opens on the appointment, the slot, or today at 09:00 for 50 minutes', () => {
    const now = new Date(2024, 4, 10, 0, 30); // just after local midnight
    expect(terminValues(null, undefined, undefined, now)).toEqual({ datum: '2024-05-10', uhrzeit: '09:00', dauer: '50', notiz: '' });
    expect(terminValues(null, '2024-05-15', '14:00', now)).toMatchObject({ datum: '2024-05-15', uhrzeit: '14:00' });
    expect(terminValues(termin({ dauer: 25, notiz: 'x' }), '2024-05-15', '14:00', now)).toEqual({
      datum: '2024-05-10',
      uhrzeit: '09:00',
      dauer: '25',
      notiz: 'x',
    });
  });

  it('checks its rules and leaves an empty note out', () => {
    expect(toNewTermin({ datum: '2024-05-10', uhrzeit: '9:00', dauer: '50', notiz: '' })).toEqual({
      termin: { datum: '2024-05-10', uhrzeit: '09:00', dauer: 50 },
    });
    const refused = toNewTermin({ datum: '', uhrzeit: '', dauer: '200', notiz: '' });
    expect(refused).toMatchObject({ errors: { datum: 'Datum ist erforderlich', uhrzeit: 'Uhrzeit ist erforderlich' } });
    expect('errors' in refused && refused.errors.dauer).toBeTruthy();
    expect('errors' in toNewTermin({ datum: 'd', uhrzeit: 'u', dauer: '4', notiz: '' })).toBe(true);
    expect('errors' in toNewTermin({ datum: 'd', uhrzeit: 'u', dauer: '', notiz: '' })).toBe(true);
    // What was typed and is wrong is named, not replaced.
    expect(toNewTermin({ datum: '31.02.2026', uhrzeit: '25:99', dauer: 'zwei', notiz: '' })).toEqual({
      errors: { datum: 'Ungültiges Datum', uhrzeit: 'Ungültige Uhrzeit (HH:MM)', dauer: 'Bitte eine Zahl eingeben' },
    });
    expect(toNewAbsage(4, { abgesagtVon: 'therapeut', kurzfristig: true, grund: '' })).toEqual({
      terminId: 4,
      abgesagtVon: 'therapeut',
      kurzfristig: true,
    });
  });
});
