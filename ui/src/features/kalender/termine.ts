import type { Sitzung, Termin } from '../../api/types';

/**
 * An appointment without a session blocks time (a blocker). While the session
 * list has not arrived (undefined), nothing counts as a blocker.
 */
export function isBlocker(termin: Termin, sitzungen: Sitzung[] | undefined): boolean {
  return sitzungen !== undefined && !sitzungen.some((s) => s.terminId === termin.id);
}

/** The appointment's session: the first with its id. */
export function sitzungOf(termin: Termin, sitzungen: Sitzung[] | undefined): Sitzung | undefined {
  return sitzungen?.find((s) => s.terminId === termin.id);
}
