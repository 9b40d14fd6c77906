import type { Rechnung, Sitzung, Termin, Therapie } from '../../api/types';
import { isBlocker, sitzungOf } from '../../lib/termine';

export const LIST_LIMIT = 5;

export const activeTermine = (termine: Termin[]) => termine.filter((t) => !t.absage);

export const openRechnungen = (rechnungen: Rechnung[]) =>
  rechnungen.filter((r) => r.status === 'versendet' || r.status === 'gemahnt');

export const laufendeTherapien = (therapien: Therapie[]) => therapien.filter((t) => t.status === 'laufend');

/** Running therapies that have used at least 80 % of their planned sessions, in list order. */
export const therapienNearLimit = (therapien: Therapie[]) =>
  laufendeTherapien(therapien)
    .filter((t) => !!t.geplanteSitzungen && t.verwendeteSitzungen >= t.geplanteSitzungen * 0.8)
    .slice(0, LIST_LIMIT);

/** The open invoices with the oldest invoice dates first. */
export const oldestOpenRechnungen = (rechnungen: Rechnung[]) =>
  [...openRechnungen(rechnungen)]
    .sort((a, b) => (a.rechnungsdatum < b.rechnungsdatum ? -1 : a.rechnungsdatum > b.rechnungsdatum ? 1 : 0))
    .slice(0, LIST_LIMIT);

export interface TerminRow {
  termin: Termin;
  blocker: boolean;
  label: string;
  /** The note under the label, for appointments with a patient. */
  note?: string;
}

export function todaysTerminRows(termine: Termin[], sitzungen: Sitzung[] | undefined): TerminRow[] {
  return [...activeTermine(termine)]
    .sort((a, b) => (a.uhrzeit < b.uhrzeit ? -1 : a.uhrzeit > b.uhrzeit ? 1 : 0))
    .slice(0, LIST_LIMIT)
    .map((termin) => {
      if (isBlocker(termin, sitzungen)) return { termin, blocker: true, label: termin.notiz || 'Blocker' };
      const label = sitzungOf(termin, sitzungen)?.patientName || termin.notiz || 'Termin';
      return { termin, blocker: false, label, note: termin.notiz || undefined };
    });
}
