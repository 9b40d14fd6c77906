import { createTheme, darken, DEFAULT_THEME, luminance, type CSSVariablesResolver, type MantineColorsTuple } from '@mantine/core';

import { KIT_SHADOWS, steppedShadow } from './shadows';

const teal: MantineColorsTuple = [
  '#e6fcf5',
  '#c3fae8',
  '#96f2d7',
  '#63e6be',
  '#38d9a9',
  '#20c997',
  '#12b886',
  '#0ca678',
  '#099268',
  '#087f5b',
];

// The window is WebKitGTK on Linux, where the Apple and Windows system fonts
// (-apple-system, BlinkMacSystemFont, Segoe UI) never exist: WebKit would still ask
// fontconfig for each of them at every new size and weight, about half of the
// style work of the first screen after unlocking. The text looks the same without them.
const FONT = 'Inter, Roboto, Helvetica, Arial, sans-serif';

const medium = { defaultProps: { radius: 'md' } };

const shadows = Object.fromEntries(Object.entries(KIT_SHADOWS).map(([size, layers]) => [size, steppedShadow(layers)]));

export const theme = createTheme({
  primaryColor: 'teal',
  colors: { teal },
  fontFamily: FONT,
  headings: { fontFamily: FONT, fontWeight: '600' },
  defaultRadius: 'md',
  shadows,
  cursorType: 'pointer',
  components: {
    Button: medium,
    TextInput: medium,
    PasswordInput: medium,
    Select: medium,
    // The ✕ of dialogs and notices is named for those who cannot see it.
    Modal: { defaultProps: { radius: 'md', closeButtonProps: { 'aria-label': 'Dialog schließen' } } },
    Notification: {
      defaultProps: { radius: 'md', closeButtonProps: { 'aria-label': 'Meldung schließen' } },
      // The whole title and message, however long: a file's path breaks where the line ends.
      styles: {
        title: { whiteSpace: 'normal', overflow: 'visible', overflowWrap: 'break-word' },
        description: { color: 'var(--mantine-color-dimmed)', overflowWrap: 'break-word' },
      },
    },
    // Steps stay in one row at the narrowest window; their descriptions shrink instead.
    Stepper: { defaultProps: { wrap: false } },
    Card: { defaultProps: { radius: 'md', shadow: 'sm' } },
    Paper: { defaultProps: { radius: 'md', shadow: 'sm' } },
  },
});

// Text below a contrast of 4.5 : 1 against its background is hard to read for many
// (WCAG 2, level AA). The kit's defaults put white on the middle shades and shade 9 on
// shade 1, which falls short for most colours, so every colour's variables are chosen
// here by measured contrast: a shade is darkened in steps until it reaches the minimum.
const MIN_CONTRAST = 4.5;
const contrast = (a: string, b: string) => {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
};

/** The first of the candidates that reads on every background, else the last one darkened until it does. */
export function readable(candidates: string[], backgrounds: string[]): string {
  const passes = (c: string) => backgrounds.every((b) => contrast(c, b) >= MIN_CONTRAST);
  const found = candidates.find(passes);
  if (found) return found;
  const last = candidates[candidates.length - 1];
  for (let step = 0.05; step < 1; step += 0.05) {
    const darker = darken(last, step);
    if (passes(darker)) return darker;
  }
  return '#000000';
}

const WHITE = '#ffffff';

function colourVariables(name: string, shades: readonly string[]): Record<string, string> {
  const filled = readable([shades[6], shades[7], shades[8], shades[9]], [WHITE]);
  // Light surfaces (badges, alerts, icon badges): the lightest shade, its text dark enough on its hover shade too.
  const lightColor = readable([shades[9]], [shades[0], shades[1]]);
  return {
    [`--mantine-color-${name}-filled`]: filled,
    [`--mantine-color-${name}-filled-hover`]: darken(filled, 0.12),
    [`--mantine-color-${name}-text`]: filled,
    [`--mantine-color-${name}-outline`]: filled,
    [`--mantine-color-${name}-light`]: `var(--mantine-color-${name}-0)`,
    [`--mantine-color-${name}-light-hover`]: `var(--mantine-color-${name}-1)`,
    [`--mantine-color-${name}-light-color`]: lightColor,
  };
}

export const cssVariablesResolver: CSSVariablesResolver = () => {
  const colours = { ...DEFAULT_THEME.colors, teal };
  const light: Record<string, string> = {};
  for (const [name, shades] of Object.entries(colours)) Object.assign(light, colourVariables(name, shades));
  const gray = DEFAULT_THEME.colors.gray;
  return {
    variables: {},
    light: {
      ...light,
      // Secondary texts also sit on the light grey of the sidebar, table stripes and hovered rows.
      '--mantine-color-dimmed': readable([gray[6], gray[7]], [WHITE, gray[0], gray[1]]),
      // A field's message also shows in a striped or hovered table row (the positions' amounts).
      '--mantine-color-error': readable([light['--mantine-color-red-filled'], DEFAULT_THEME.colors.red[9]], [WHITE, gray[0], gray[1]]),
      '--mantine-color-anchor': light['--mantine-color-teal-filled'],
      '--mantine-primary-color-filled': light['--mantine-color-teal-filled'],
      '--mantine-primary-color-filled-hover': light['--mantine-color-teal-filled-hover'],
      '--mantine-primary-color-light': 'var(--mantine-color-teal-0)',
      '--mantine-primary-color-light-hover': 'var(--mantine-color-teal-1)',
      '--mantine-primary-color-light-color': light['--mantine-color-teal-light-color'],
    },
    dark: {},
  };
};
