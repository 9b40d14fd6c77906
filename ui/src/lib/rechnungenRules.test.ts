// Which invoices ask for payment, the date a draft is issued with, and an invoice
// dated no earlier than the sessions it bills.
import { describe, expect, it } from 'vitest';

import { asksForPayment, rechnungsdatumError, issueDateProblem, lastIssuedDate } from './rechnungenRules';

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
    ['2026-12-16', undefined, undefined],
    ['2026-12-01', '2026-12-01', undefined],
    ['2026-12-17', undefined, 'Das Rechnungsdatum 17.12.2026 liegt in der Zukunft.'],
    ['2027-01-05', undefined, 'Das Rechnungsdatum 05.01.2027 liegt in der Zukunft.'],
    ['2025-03-01', undefined, 'Das Rechnungsdatum 01.03.2025 liegt nicht im laufenden Jahr.'],
    ['2026-11-30', '2026-12-01', 'Das Rechnungsdatum 30.11.2026 liegt vor dem Datum der zuletzt ausgestellten Rechnung (01.12.2026).'],
  ])('%s after an invoice of %s: %s', (datum, last, problem) => {
    expect(issueDateProblem(datum, today, last)).toBe(problem);
  });

  it('the last issued date leaves drafts out', () => {
    const r = (status: 'entwurf' | 'versendet' | 'storniert' | 'bezahlt', rechnungsdatum: string) => ({ status, rechnungsdatum });
    expect(lastIssuedDate([r('versendet', '2026-03-01'), r('entwurf', '2026-12-31'), r('storniert', '2026-05-02')])).toBe('2026-05-02');
    expect(lastIssuedDate([r('entwurf', '2026-12-31')])).toBeUndefined();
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
