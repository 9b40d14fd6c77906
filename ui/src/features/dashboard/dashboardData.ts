import type { Termin, TerminSitzung } from '../../api/types';
import { isBlocker, sitzungOf } from '../../lib/termine';

export const LIST_LIMIT = 5;

export const activeTermine = (termine: Termin[]) => termine.filter((t) => !t.absage);

export interface TerminRow {
  termin: Termin;
  blocker: boolean;
  label: string;
  /** The note under the label, for appointments with a patient. */
  note?: string;
}

/**
 * The first five active appointments of the day by time, each with the session
 * that names its patient (`sitzungen`: one per appointment, or undefined while
 * they have not arrived, when nothing counts as a blocker).
 */
export function todaysTerminRows(termine: Termin[], sitzungen: TerminSitzung[] | undefined): TerminRow[] {
  return [...activeTermine(termine)]
    .sort((a, b) => (a.uhrzeit < b.uhrzeit ? -1 : a.uhrzeit > b.uhrzeit ? 1 : 0))
    .slice(0, LIST_LIMIT)
    .map((termin) => {
      if (isBlocker(termin, sitzungen)) return { termin, blocker: true, label: termin.notiz || 'Blocker' };
      const label = sitzungOf(termin, sitzungen)?.patientName || termin.notiz || 'Termin';
      return { termin, blocker: false, label, note: termin.notiz || undefined };
    });
}
