import type { Sitzung, Termin } from '../api/types';

/**
 * An appointment without a session blocks time (a blocker). While the session
 * list has not arrived (undefined), nothing counts as a blocker.
 */
export function isBlocker(termin: Termin, sitzungen: Pick<Sitzung, 'terminId'>[] | undefined): boolean {
  return sitzungen !== undefined && !sitzungen.some((s) => s.terminId === termin.id);
}

/** The appointment's session: the first with its id. */
export function sitzungOf<S extends Pick<Sitzung, 'terminId'>>(termin: Termin, sitzungen: S[] | undefined): S | undefined {
  return sitzungen?.find((s) => s.terminId === termin.id);
}

// The display rules shared by the calendar views and the dashboard.

export type TerminColor = 'red' | 'orange' | 'gray' | 'teal';

/** The sessions by appointment: the first session of each appointment. */
export function sitzungenByTermin(sitzungen: Sitzung[]): Map<number, Sitzung> {
  const map = new Map<number, Sitzung>();
  for (const s of sitzungen) if (!map.has(s.terminId)) map.set(s.terminId, s);
  return map;
}

export function terminColor(t: Termin, sitzung: Sitzung | undefined): TerminColor {
  if (t.absage) return t.absage.kurzfristig ? 'red' : 'orange';
  return sitzung ? 'teal' : 'gray';
}

export function terminLabel(t: Termin, sitzung: Sitzung | undefined): string {
  if (!sitzung) return t.notiz || 'Blocker';
  return sitzung.patientName || t.notiz || 'Termin';
}
