// The shell's quick search, navigation and shared components, on small lists.
import { describe, expect, it } from 'vitest';

import type { Dokument, Patient, Rechnung, Therapie } from '../src/api/types';
import { isTextEntry } from '../src/layout/AppLayout';
import { QUICK_ACTIONS, searchResults } from '../src/layout/searchResults';
import { isNavActive, parseRouteId } from '../src/routes';
import { sitzungLooks } from '../src/components/StatusBadge';
import { deletionLines } from '../src/components/ConfirmDeleteDialog';
import { parseGermanDate } from '../src/components/DateField';

const patient = (id: number, name: string) => ({ id, name }) as Patient;
const therapie = (id: number, patientName: string, more: Partial<Therapie> = {}) =>
  ({ id, patientName, status: 'laufend', diagnoseIcd10: null, geplanteSitzungen: null, verwendeteSitzungen: 0, ...more }) as Therapie;
const rechnung = (id: number, patientName: string, more: Partial<Rechnung> = {}) =>
  ({
    id,
    patientName,
    rechnungsnummer: `2024-${String(id).padStart(4, '0')}`,
    status: 'versendet',
    rechnungsdatum: '2024-01-01',
    ...more,
  }) as Rechnung;
const dokument = (id: number, patientName: string, betreff = 'Bericht') => ({ id, patientName, betreff }) as Dokument;
const times = <T>(n: number, f: (i: number) => T) => Array.from({ length: n }, (_, i) => f(i + 1));

describe('quick search', () => {
  const lists = {
    patienten: [...times(6, (i) => patient(i, `Anna Berg ${i}`)), patient(99, 'Otto Zeh')],
    therapien: times(4, (i) => therapie(i, `Anna Berg ${i}`, i === 1 ? { diagnoseIcd10: 'F32.1' } : {})),
    rechnungen: times(4, (i) => rechnung(i, `Anna Berg ${i}`)),
    dokumente: times(4, (i) => dokument(i, `Anna Berg ${i}`)),
  };

  it('shows the quick actions below two characters', () => {
    expect(searchResults('', lists)).toBe(QUICK_ACTIONS);
    expect(searchResults('a', lists).map((e) => e.path)).toEqual(['/patienten/neu', '/kalender', '/rechnungen/neu', '/dokumente/neu']);
  });

  it('finds a patient and, through the name, therapies, invoices and letters within their limits', () => {
    const found = searchResults('BE', lists);
    expect(found.map((e) => e.kind)).toEqual([
      ...Array(5).fill('patient'),
      ...Array(3).fill('therapie'),
      ...Array(3).fill('rechnung'),
      ...Array(3).fill('dokument'),
    ]);
    expect(found[0]).toMatchObject({ title: 'Anna Berg 1', description: 'Patient', path: '/patienten/1', color: 'blue' });
    expect(found[5]).toMatchObject({ title: 'Therapie - Anna Berg 1', description: 'F32.1', path: '/therapien/1' });
    expect(found[6]).toMatchObject({ description: 'laufend' });
    expect(found[8]).toMatchObject({ title: '2024-0001', description: 'Anna Berg 1', path: '/rechnungen/1' });
    expect(found[11]).toMatchObject({ title: 'Bericht', path: '/dokumente/1', color: 'violet' });
    expect(searchResults('2024-0003', lists).map((e) => e.path)).toEqual(['/rechnungen/3']);
    expect(searchResults('zz', lists)).toEqual([]);
  });

  it('opens only outside text fields', () => {
    const el = (html: string) => {
      const div = document.createElement('div');
      div.innerHTML = html;
      return div.firstElementChild;
    };
    expect(isTextEntry(el('<input type="text">'))).toBe(true);
    expect(isTextEntry(el('<input type="password">'))).toBe(true);
    expect(isTextEntry(el('<textarea></textarea>'))).toBe(true);
    expect(isTextEntry(el('<select></select>'))).toBe(true);
    expect(isTextEntry(el('<input type="checkbox">'))).toBe(false);
    expect(isTextEntry(el('<button>x</button>'))).toBe(false);
    expect(isTextEntry(document.body)).toBe(false);
  });
});

describe('navigation', () => {
  it('marks the dashboard only on "/", other entries on and below their path', () => {
    expect(isNavActive('/', '/')).toBe(true);
    expect(isNavActive('/', '/patienten')).toBe(false);
    expect(['/patienten', '/patienten/neu', '/patienten/5'].every((p) => isNavActive('/patienten', p))).toBe(true);
    expect(isNavActive('/patienten', '/rechnungen')).toBe(false);
  });

  it('reads route ids as decimal integers', () => {
    expect(parseRouteId('5')).toBe(5);
    expect(parseRouteId('abc')).toBeNaN();
    expect(parseRouteId('5x')).toBeNaN();
    expect(parseRouteId(undefined)).toBeNaN();
  });
});

describe('shared components', () => {
  it('shows a planned session only as planned, a past one as billed and documented', () => {
    const now = new Date(2024, 4, 10, 15, 0);
    expect(sitzungLooks('2024-05-11', true, 'x', now).map((l) => l.text)).toEqual(['Geplant']);
    expect(sitzungLooks('2024-05-10', false, '  ', now).map((l) => l.text)).toEqual(['Nicht abgerechnet', 'Ohne Doku']);
    expect(sitzungLooks('2024-05-01', true, 'Verlauf', now).map((l) => l.text)).toEqual(['Abgerechnet', 'Dokumentiert']);
  });

  it('lists only positive counts of a deletion summary', () => {
    expect(
      deletionLines({ therapienCount: 0, sitzungenCount: 0, rechnungenCount: 0, rechnungenVersendetCount: 2, dokumenteCount: 0 }),
    ).toEqual([]);
    expect(deletionLines({ therapienCount: 1, sitzungenCount: 4, dokumenteCount: 2, termineCount: 3 })).toEqual([
      '1 Therapie(n)',
      '4 Sitzung(en)',
      '2 Dokument(e)',
      '3 Termin(e)',
    ]);
  });
});

describe('date field', () => {
  it('reads typed day.month.year dates, short forms included', () => {
    expect(parseGermanDate('05.03.2024')).toBe('2024-03-05');
    expect(parseGermanDate(' 29.02.2024 ')).toBe('2024-02-29');
    expect(parseGermanDate('29.02.2023')).toBeNull();
    expect(parseGermanDate('2024-03-05')).toBeNull();
    expect(parseGermanDate('5.3.24')).toBe('2024-03-05');
  });
});
