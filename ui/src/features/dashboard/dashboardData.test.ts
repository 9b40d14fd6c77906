// The dashboard's selections, on small lists.
import { describe, expect, it } from 'vitest';

import type { Rechnung, Sitzung, Termin, Therapie } from '../../api/types';
import { oldestOpenRechnungen, openRechnungen, therapienNearLimit, todaysTerminRows } from './dashboardData';

const therapie = (id: number, patientName: string, more: Partial<Therapie> = {}) =>
  ({ id, patientName, status: 'laufend', diagnoseIcd10: null, geplanteSitzungen: null, verwendeteSitzungen: 0, ...more }) as Therapie;
const rechnung = (id: number, patientName: string, more: Partial<Rechnung> = {}) =>
  ({ id, patientName, rechnungsnummer: `2024-${String(id).padStart(4, '0')}`, status: 'versendet', rechnungsdatum: '2024-01-01', ...more }) as Rechnung;
const times = <T>(n: number, f: (i: number) => T) => Array.from({ length: n }, (_, i) => f(i + 1));

describe('dashboard', () => {
  it('lists running therapies from 80 % of their planned sessions', () => {
    const list = [
      therapie(1, 'a', { geplanteSitzungen: 20, verwendeteSitzungen: 16 }),
      therapie(2, 'b', { geplanteSitzungen: 20, verwendeteSitzungen: 15 }),
      therapie(3, 'c', { geplanteSitzungen: null, verwendeteSitzungen: 40 }),
      therapie(4, 'd', { geplanteSitzungen: 0, verwendeteSitzungen: 3 }),
      therapie(5, 'e', { status: 'beendet', geplanteSitzungen: 10, verwendeteSitzungen: 10 }),
      ...times(6, (i) => therapie(10 + i, 'f', { geplanteSitzungen: 5, verwendeteSitzungen: 9 })),
    ];
    expect(therapienNearLimit(list).map((t) => t.id)).toEqual([1, 11, 12, 13, 14]);
  });

  it('counts sent and dunned invoices as open and lists the five oldest; a cancelled pair is neither', () => {
    const list = [
      ...times(12, (i) => rechnung(i, 'p', { rechnungsdatum: `2024-02-${String(30 - i).padStart(2, '0')}` })),
      rechnung(20, 'p', { status: 'gemahnt', rechnungsdatum: '2023-12-01' }),
      rechnung(21, 'p', { status: 'entwurf', rechnungsdatum: '2020-01-01' }),
      rechnung(22, 'p', { status: 'bezahlt', rechnungsdatum: '2020-01-01' }),
      rechnung(23, 'p', { status: 'storniert', rechnungsdatum: '2019-01-01' }),
      rechnung(24, 'p', { status: 'versendet', rechnungsdatum: '2019-01-02', storniertRechnungId: 23 }),
    ];
    expect(openRechnungen(list)).toHaveLength(13);
    expect(oldestOpenRechnungen(list).map((r) => r.id)).toEqual([20, 12, 11, 10, 9]);
  });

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
    ] as Sitzung[];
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
