import { describe, expect, it } from 'vitest';

import { formatAddress, formatAge, formatCurrency, formatDate, formatNumber, formatTime } from '../src/lib/format';

const NBSP = '\u00a0';

describe('formatters', () => {
  it.each([
    ['2024-03-05', '05.03.2024'],
    ['2024-12-31T23:59:00', '31.12.2024'],
    ['2024-01-02 10:15:00', '02.01.2024'],
    ['', '—'],
    [null, '—'],
    [undefined, '—'],
    ['keine Angabe', 'keine Angabe'],
    ['2024-13-01', '2024-13-01'],
    ['2023-02-29', '2023-02-29'],
    ['05.03.2024', '05.03.2024'],
  ])('formatDate(%j) = %j', (input, expected) => {
    expect(formatDate(input)).toBe(expected);
  });

  it.each([
    [0, `0,00${NBSP}€`],
    [123.4, `123,40${NBSP}€`],
    [1234.5, `1.234,50${NBSP}€`],
    [1234567.891, `1.234.567,89${NBSP}€`],
    [-52.2, `-52,20${NBSP}€`],
    [null, '—'],
    [undefined, '—'],
  ])('formatCurrency(%j) = %j', (input, expected) => {
    expect(formatCurrency(input)).toBe(expected);
  });

  it('formats numbers, times, ages and addresses', () => {
    expect(formatNumber(2.3)).toBe('2,30');
    expect(formatNumber(1234.5678, 1)).toBe('1.234,6');
    expect(formatNumber(3, 0)).toBe('3');
    expect(formatNumber(null)).toBe('—');
    expect(formatTime('09:30')).toBe('09:30');
    expect(formatTime('')).toBe('—');
    const now = new Date(2024, 5, 15);
    expect(formatAge('1990-06-15', now)).toBe('34 Jahre');
    expect(formatAge('1990-06-16', now)).toBe('33 Jahre');
    expect(formatAge('', now)).toBe('—');
    expect(formatAddress('Hauptstr. 1', '12345', 'Berlin')).toBe('Hauptstr. 1, 12345 Berlin');
  });
});
