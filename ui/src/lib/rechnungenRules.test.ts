// Which invoices ask for payment, and the date a draft is issued with.
import { describe, expect, it } from 'vitest';

import { asksForPayment, issueDateProblem } from './rechnungenRules';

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
