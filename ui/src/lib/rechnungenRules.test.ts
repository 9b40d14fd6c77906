// Which invoices ask for payment, the date a draft is issued with, and an invoice
// dated no earlier than the sessions it bills.
import { describe, expect, it } from 'vitest';

import { asksForPayment, rechnungsdatumError, issueDateProblem } from './rechnungenRules';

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
    ['2026-12-17', 'Das Rechnungsdatum 17.12.2026 liegt in der Zukunft.'],
    ['2026-01-05', 'Das Rechnungsdatum 05.01.2026 liegt vor dem Tag der Ausstellung.'],
    ['2025-12-16', 'Das Rechnungsdatum 16.12.2025 liegt vor dem Tag der Ausstellung.'],
  ])('%s: %s', (datum, problem) => {
    expect(issueDateProblem(datum, today)).toBe(problem);
  });
});

describe('an invoice dated no earlier than its sessions', () => {
  it.each([
    ['2026-11-02', ['2026-11-02', '2026-10-26'], undefined],
    ['2026-11-03', ['2026-11-02'], undefined],
    [
      '2026-11-01',
      ['2026-10-26', '2026-11-02'],
      'Das Rechnungsdatum darf nicht vor der letzten abgerechneten Sitzung (02.11.2026) liegen.',
    ],
    ['2026-11-01', [], undefined],
    ['', ['2026-11-02'], undefined], // an empty date is the required mark's to tell
  ])('%s for sessions %j: %s', (datum, dates, error) => {
    expect(rechnungsdatumError(datum, dates)).toBe(error);
  });
});
