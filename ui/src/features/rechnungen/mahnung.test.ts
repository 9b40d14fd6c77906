// The proposals of the dunning dialog.
import { describe, expect, it } from 'vitest';

import { addDays, defaultMahngebuehr, mahnungAfter, mahnungOffer, faelligError, levelName, mahnungPeriod, nextLevelText } from './mahnung';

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
    // Without saved settings the settings' own starting values.
    [undefined, [0, 5, 10]],
    [{ mahngebuehr2: 0 }, [0, 0, 10]],
  ])('fees %j propose %j for levels 1 to 3', (praxis, fees) => {
    expect([1, 2, 3].map((s) => defaultMahngebuehr(praxis, s))).toEqual(fees);
  });

  it('names the levels', () => {
    expect([1, 2, 3].map(levelName)).toEqual(['Zahlungserinnerung', '2. Mahnung', '3. Mahnung']);
  });
});

describe('dunning dates', () => {
  const rechnung = { rechnungsdatum: '2026-03-02' };
  const letters = [
    { mahnstufe: 1, faelligBis: '2026-04-01' },
    { mahnstufe: 2, faelligBis: '2026-04-20' },
  ];

  it.each([
    // level, letters so far, what the letter must come after
    [1, [], { date: '2026-03-16', what: 'der Fälligkeit der Rechnung' }],
    [2, letters.slice(0, 1), { date: '2026-04-01', what: 'der Fälligkeit der vorigen Mahnung' }],
    [3, letters, { date: '2026-04-20', what: 'der Fälligkeit der vorigen Mahnung' }],
  ])('level %s comes after %j', (stufe, so_far, after) => {
    expect(mahnungAfter(stufe, rechnung, 14, so_far)).toEqual(after);
  });

  it.each([
    // level, letters so far, today, what the page offers
    [1, [], '2026-03-16', { due: false, from: '2026-03-17', text: 'Die Zahlungserinnerung ist ab dem 17.03.2026 möglich.' }],
    [1, [], '2026-03-17', { due: true }],
    [2, letters.slice(0, 1), '2026-03-20', { due: false, from: '2026-04-02', text: 'Die 2. Mahnung ist ab dem 02.04.2026 möglich.' }],
    [2, letters.slice(0, 1), '2026-04-01', { due: false, from: '2026-04-02', text: 'Die 2. Mahnung ist ab dem 02.04.2026 möglich.' }],
    [2, letters.slice(0, 1), '2026-04-02', { due: true }],
    [3, letters, '2026-04-21', { due: true }],
  ])('level %s after %j on %s: %j', (stufe, so_far, today, offer) => {
    expect(mahnungOffer(stufe, mahnungAfter(stufe, rechnung, 14, so_far), today)).toEqual(offer);
  });

  it('names the day from which the next level is possible, none after the third', () => {
    expect(nextLevelText(1, '2026-04-01')).toBe('Die 2. Mahnung ist ab dem 02.04.2026 möglich.');
    expect(nextLevelText(2, '2026-04-30')).toBe('Die 3. Mahnung ist ab dem 01.05.2026 möglich.');
    expect(nextLevelText(3, '2026-05-20')).toBeUndefined();
  });

  it('refuses a due date not after the letter', () => {
    expect(faelligError('2026-04-02', '2026-04-02')).toBe('Das Fälligkeitsdatum muss nach dem Mahndatum liegen.');
    expect(faelligError('2026-04-02', '2026-04-03')).toBeUndefined();
  });
});
