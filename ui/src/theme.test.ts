import { DEFAULT_THEME, luminance } from '@mantine/core';
import { describe, expect, it } from 'vitest';

import { cssVariablesResolver, readable, theme } from './theme';

const ratio = (a: string, b: string) => {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
};

describe('theme contrast', () => {
  const vars = cssVariablesResolver({ ...DEFAULT_THEME, ...theme } as never).light;
  const colours = { ...DEFAULT_THEME.colors, ...theme.colors };

  it.each(Object.keys(colours))('%s: white on filled and light texts on their surfaces reach 4.5 : 1', (name) => {
    const shades = colours[name]!;
    expect(ratio('#ffffff', vars[`--mantine-color-${name}-filled`]!)).toBeGreaterThanOrEqual(4.5);
    for (const bg of [shades[0], shades[1]]) expect(ratio(vars[`--mantine-color-${name}-light-color`]!, bg)).toBeGreaterThanOrEqual(4.5);
  });

  it('keeps a shade that already reads, and darkens one that does not', () => {
    expect(readable(['#087f5b'], ['#ffffff'])).toBe('#087f5b');
    const darker = readable(['#fd7e14'], ['#ffffff']);
    expect(darker).not.toBe('#fd7e14');
    expect(ratio(darker, '#ffffff')).toBeGreaterThanOrEqual(4.5);
  });

  it('secondary text reads on white and on the light greys', () => {
    for (const bg of ['#ffffff', DEFAULT_THEME.colors.gray[0], DEFAULT_THEME.colors.gray[1]])
      expect(ratio(vars['--mantine-color-dimmed']!, bg)).toBeGreaterThanOrEqual(4.5);
  });
});
