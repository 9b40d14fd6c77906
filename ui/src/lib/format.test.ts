import { describe, expect, it } from 'vitest';

import { formatAge, formatDate } from './format';

describe('formatDate', () => {
  it.each([
    ['2024-03-05', '05.03.2024'],
    ['2024-12-31T23:59:00', '31.12.2024'],
    ['1900-01-01', '01.01.1900'],
    ['', '—'],
    [null, '—'],
    ['keine Angabe', 'keine Angabe'],
    ['2024-02-30', '2024-02-30'], // no such day: shown as stored
  ])('%s → %s', (text, shown) => expect(formatDate(text)).toBe(shown));
});

describe('formatAge', () => {
  it('counts whole years up to the birthday', () => {
    const now = new Date(2024, 3, 1, 12);
    expect(formatAge('1980-04-01', now)).toBe('44 Jahre');
    expect(formatAge('1980-04-02', now)).toBe('43 Jahre');
    expect(formatAge('', now)).toBe('—');
  });
});
