import { describe, expect, it } from 'vitest';

import { formatCurrency } from '../src/lib/format';
import { goaFee, goaFeeCents, sumEuro, toCents } from '../src/lib/money';

describe('money', () => {
  it.each([
    [10.004, 1000],
    [10.005, 1001],
    [1.005, 101],
    [-1.005, -101],
    [100.55, 10055],
    [0.125, 13],
    [-0.004, 0],
    [1e-7, 0],
    [1234567.895, 123456790],
  ])('rounds %s to %s cents, half away from zero', (euros, cents) => {
    expect(toCents(euros)).toBe(cents);
  });

  it('refuses what is not a finite number', () => {
    expect(toCents(Number.NaN)).toBeNaN();
    expect(toCents(Infinity)).toBeNaN();
  });

  it('prices from the exact product of points, point value and factor', () => {
    // 920 × 5.82873 ct × 1.85 = 9920.498… ct
    expect(goaFee(920, 1.85)).toBe(99.2);
    expect(goaFeeCents(750, 2.3)).toBe(10055); // 10054.56… ct
    expect(goaFeeCents(750, 1)).toBe(4372);
    expect(goaFeeCents(750, 3.5)).toBe(15300);
  });

  it('sums in cents and formats what it sums', () => {
    expect(sumEuro([10.004, 10.004])).toBe(20);
    expect(sumEuro([100.55, 100.55, 100.55])).toBe(301.65);
    expect(formatCurrency(1.005)).toBe(formatCurrency(1.01));
  });
});
