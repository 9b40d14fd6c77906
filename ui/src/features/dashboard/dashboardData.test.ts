// The dashboard's rows of today's appointments, on a small list.
import { describe, expect, it } from 'vitest';

import type { Termin, TerminSitzung } from '../../api/types';
import { todaysTerminRows } from './dashboardData';

describe('dashboard', () => {
  it("labels today's appointments and leaves out cancelled ones", () => {
    const termin = (id: number, uhrzeit: string, notiz: string | null, absage: unknown = null) =>
      ({ id, uhrzeit, notiz, dauer: 50, absage }) as Termin;
    const termine = [
      termin(1, '14:00', null),
      termin(2, '09:00', 'Supervision'),
      termin(3, '10:00', 'bitte Befund mitbringen'),
      termin(4, '08:00', null, { id: 1 }),
      termin(5, '11:00', null),
    ];
    const sitzungen = [
      { terminId: 3, patientName: 'Anna Berg' },
      { terminId: 5, patientName: 'Otto Zeh' },
    ] as TerminSitzung[];
    expect(todaysTerminRows(termine, sitzungen).map((r) => [r.termin.id, r.blocker, r.label, r.note])).toEqual([
      [2, true, 'Supervision', undefined],
      [3, false, 'Anna Berg', 'bitte Befund mitbringen'],
      [5, false, 'Otto Zeh', undefined],
      [1, true, 'Blocker', undefined],
    ]);
    // Before the sessions arrive nothing is a blocker.
    expect(todaysTerminRows(termine, undefined).map((r) => [r.blocker, r.label])).toEqual([
      [false, 'Supervision'],
      [false, 'bitte Befund mitbringen'],
      [false, 'Termin'],
      [false, 'Termin'],
    ]);
  });
});
