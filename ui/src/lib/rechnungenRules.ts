// Rules of invoices that the page checks before it asks the back end (which refuses
// the same cases): which invoices ask for payment and the date a draft is issued with
// (the day of issue).
import type { IsoDate, Rechnung } from '../api/types';
import { formatDate } from './format';

/** A dunning level by the one name every screen gives it: level 1 is the payment reminder. */
export const levelName = (stufe: number) => (stufe === 1 ? 'Zahlungserinnerung' : `${stufe}. Mahnung`);

/**
 * Whether an invoice asks for payment: issued and not paid. A cancelled invoice and its
 * cancellation invoice settle each other, so neither is open or overdue.
 */
export function asksForPayment(r: Pick<Rechnung, 'status' | 'storniertRechnungId'>): boolean {
  return (r.status === 'versendet' || r.status === 'gemahnt') && r.storniertRechnungId == null;
}

/**
 * What issuing a draft saved on another day says before it changes the date: an invoice is
 * dated the day it is issued, and the draft showed no date of its own ("Tag der
 * Ausstellung"), so only today's is named. Undefined when the draft's date is today's.
 */
export function issueDateNote(datum: IsoDate, today: IsoDate): string | undefined {
  if (datum === today) return undefined;
  return `Die Rechnung wird heute ausgestellt und mit dem heutigen Datum (${formatDate(today)}) datiert.`;
}

/** What a draft and the wizard say of the invoice date, which the issue sets. */
export const DATED_ON_ISSUE = {
  value: 'Tag der Ausstellung',
  note: 'Eine Rechnung wird mit dem Tag datiert, an dem sie ausgestellt wird.',
} as const;
