import { rem } from '@mantine/core';

/** One layer of a soft shadow as the UI kit gives it: offset down, blur radius, spread, black's opacity (px). */
export type SoftShadow = readonly [y: number, blur: number, spread: number, alpha: number];

// How wide each step of a stepped shadow is, in px: at the kit's opacities a step is
// under one level of grey, so the steps do not show as bands.
const STEP_PX = 1.5;

// The standard normal distribution (Abramowitz and Stegun 7.1.26; error below 1.5e-7).
function normal(x: number): number {
  const z = Math.abs(x) / Math.SQRT2;
  const t = 1 / (1 + 0.3275911 * z);
  const erf = 1 - ((((1.061405429 * t - 1.453152027) * t + 1.421413741) * t - 0.284496736) * t + 0.254829592) * t * Math.exp(-z * z);
  return 0.5 * (1 + (x < 0 ? -erf : erf));
}

/**
 * The shadow drawn as rings of sharp shadows, each a little wider and fainter, that
 * fall off as the blurred one does (a blur radius r is a Gaussian of deviation r / 2).
 * The window paints on the CPU where there is no GPU, and blurs every blurred shadow
 * anew whenever it paints the tile under it: on the dashboard nine tenths of its
 * painting. Sharp shadows are plain fills.
 */
export function steppedShadow(layers: readonly SoftShadow[]): string {
  const rings: string[] = [];
  for (const [y, blur, spread, alpha] of layers) {
    const steps = Math.max(1, Math.round((2 * blur) / STEP_PX));
    const sigma = blur / 2;
    for (let i = 0; i < steps; i++) {
      // The ring between these distances from the blurred edge; its opacity is the blur's fall-off across it.
      const inner = -blur + (2 * blur * i) / steps;
      const outer = -blur + (2 * blur * (i + 1)) / steps;
      const a = blur === 0 ? alpha : alpha * (normal(outer / sigma) - normal(inner / sigma));
      rings.push(`rgba(0, 0, 0, ${a.toFixed(4)}) 0 ${rem(y)} 0 ${rem(Math.round((spread + (inner + outer) / 2) * 100) / 100)}`);
    }
  }
  return rings.join(', ');
}

// The kit's own shadows, as the same geometry.
export const KIT_SHADOWS: Record<'xs' | 'sm' | 'md' | 'lg' | 'xl', readonly SoftShadow[]> = {
  xs: [
    [1, 3, 0, 0.05],
    [1, 2, 0, 0.1],
  ],
  sm: [
    [1, 3, 0, 0.05],
    [10, 15, -5, 0.05],
    [7, 7, -5, 0.04],
  ],
  md: [
    [1, 3, 0, 0.05],
    [20, 25, -5, 0.05],
    [10, 10, -5, 0.04],
  ],
  lg: [
    [1, 3, 0, 0.05],
    [28, 23, -7, 0.05],
    [12, 12, -7, 0.04],
  ],
  xl: [
    [1, 3, 0, 0.05],
    [36, 28, -7, 0.05],
    [17, 17, -7, 0.04],
  ],
};
