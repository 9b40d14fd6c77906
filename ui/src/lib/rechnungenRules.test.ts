// Which invoices ask for payment, and the date a draft is issued with.
import { describe, expect, it } from 'vitest';

import { asksForPayment, issueDateNote } from './rechnungenRules';

describe('invoices that ask for payment', () => {
  it.each([
    ['versendet', null, true],
    ['gemahnt', null, true],
    ['entwurf', null, false],
    ['bezahlt', null, false],
    ['storniert', null, false], // the cancelled invoice
    ['versendet', 4, false], // its cancellation invoice
    ['gemahnt', 4, false],
  ] as const)('%s, cancelling %s: %s', (status, storniertRechnungId, open) => {
    expect(asksForPayment({ status, storniertRechnungId })).toBe(open);
  });
});

describe('the date a draft is issued with', () => {
  const today = '2026-12-16';
  it.each([
    ['2026-12-16', undefined],
    ['2026-12-17', 'Die Rechnung wird heute ausgestellt und mit dem heutigen Datum (16.12.2026) datiert.'],
    ['2026-12-15', 'Die Rechnung wird heute ausgestellt und mit dem heutigen Datum (16.12.2026) datiert.'],
  ])('%s: %s', (datum, note) => {
    expect(issueDateNote(datum, today)).toBe(note);
  });
});
