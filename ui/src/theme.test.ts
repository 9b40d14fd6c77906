import { DEFAULT_THEME, luminance } from '@mantine/core';
import { describe, expect, it } from 'vitest';

import { KIT_SHADOWS, steppedShadow } from './shadows';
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

  it.each(['dimmed', 'error'])('%s text reads on white and on the light greys of stripes and hovered rows', (name) => {
    for (const bg of ['#ffffff', DEFAULT_THEME.colors.gray[0], DEFAULT_THEME.colors.gray[1]])
      expect(ratio(vars[`--mantine-color-${name}`]!, bg)).toBeGreaterThanOrEqual(4.5);
  });
});

describe('theme shadows', () => {
  // "rgba(0, 0, 0, a) 0 <y> 0 <spread>", a length being "0rem" or "calc(<n>rem * var(--mantine-scale))".
  const LENGTH = String.raw`(?:calc\((-?[\d.]+)rem \* var\(--mantine-scale\)\)|(-?[\d.]+)rem)`;
  const RING = new RegExp(String.raw`^rgba\(0, 0, 0, ([\d.]+)\) 0 ${LENGTH} 0 ${LENGTH}$`);
  const rings = (shadow: string) =>
    shadow.split(/,\s*(?=rgba\()/).map((ring) => {
      const m = RING.exec(ring);
      if (!m) throw new Error(`not a sharp ring: ${ring}`);
      return { alpha: Number(m[1]), spread: Number(m[4] ?? m[5]) * 16 };
    });

  it.each(Object.keys(KIT_SHADOWS))('%s is drawn from sharp rings only (the window blurs nothing)', (size) => {
    expect(rings(theme.shadows![size as keyof typeof KIT_SHADOWS]!).length).toBeGreaterThan(1);
  });

  it('the rings of a blurred shadow are as dark as it, darkest at its edge and fading to both sides', () => {
    const r = rings(steppedShadow([[10, 15, -5, 0.05]]));
    const total = r.reduce((sum, ring) => sum + ring.alpha, 0);
    expect(total).toBeCloseTo(0.05 * 0.9545, 3); // the blur's fall-off within its radius
    expect(Math.min(...r.map((x) => x.spread))).toBeGreaterThanOrEqual(-5 - 15);
    expect(Math.max(...r.map((x) => x.spread))).toBeLessThanOrEqual(-5 + 15);
    const peak = r.findIndex((x) => x.alpha === Math.max(...r.map((y) => y.alpha)));
    for (let i = 1; i < r.length; i++) {
      if (i <= peak) expect(r[i]!.alpha).toBeGreaterThanOrEqual(r[i - 1]!.alpha);
      else expect(r[i]!.alpha).toBeLessThanOrEqual(r[i - 1]!.alpha);
    }
    expect(Math.abs(r[peak]!.spread - -5)).toBeLessThanOrEqual(1.5);
  });
});
