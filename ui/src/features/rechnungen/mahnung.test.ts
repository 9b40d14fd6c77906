// The proposals of the dunning dialog.
import { describe, expect, it } from 'vitest';

import { addDays, defaultFee, mahnungPeriod, levelName } from './mahnung';

describe('dunning proposals', () => {
  it.each([
    ['2026-01-31', 21, '2026-02-21'],
    ['2026-02-20', 14, '2026-03-06'],
    ['2024-12-25', 14, '2025-01-08'],
    ['2026-03-28', 3, '2026-03-31'], // across the change to summer time, still whole days
  ])('%s plus %s days is %s', (from, days, due) => {
    expect(addDays(from, days)).toBe(due);
  });

  it('an unreadable date gives no due date', () => {
    expect(addDays('31.01.2026', 14)).toBeUndefined();
    expect(addDays('', 14)).toBeUndefined();
  });

  it('the period is the practice setting, 14 without one', () => {
    expect(mahnungPeriod({ mahnfristTage: 21 })).toBe(21);
    expect(mahnungPeriod(undefined)).toBe(14);
  });

  it.each([
    [{ mahngebuehr1: 0, mahngebuehr2: 5, mahngebuehr3: 10 }, [0, 5, 10]],
    [{ mahngebuehr1: 2.5, mahngebuehr2: 7, mahngebuehr3: 12 }, [2.5, 7, 12]],
    [{}, [0, 5, 10]],
    [undefined, [0, 0, 0]],
  ])('fees %j propose %j for levels 1 to 3', (praxis, fees) => {
    expect([1, 2, 3].map((s) => defaultFee(praxis, s))).toEqual(fees);
  });

  it('names the levels', () => {
    expect([1, 2, 3].map(levelName)).toEqual(['Zahlungserinnerung', '2. Mahnung', '3. Mahnung']);
  });
});
