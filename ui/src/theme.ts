import { createTheme, type MantineColorsTuple } from '@mantine/core';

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

const FONT = 'Inter, -apple-system, BlinkMacSystemFont, Segoe UI, Roboto, Helvetica, Arial, sans-serif';

const medium = { defaultProps: { radius: 'md' } };

export const theme = createTheme({
  primaryColor: 'teal',
  colors: { teal },
  fontFamily: FONT,
  headings: { fontFamily: FONT, fontWeight: '600' },
  defaultRadius: 'md',
  cursorType: 'pointer',
  components: {
    Button: medium,
    TextInput: medium,
    PasswordInput: medium,
    Select: medium,
    Modal: medium,
    Notification: medium,
    // Steps stay in one row at the narrowest window; their descriptions shrink instead.
    Stepper: { defaultProps: { wrap: false } },
    Card: { defaultProps: { radius: 'md', shadow: 'sm' } },
    Paper: { defaultProps: { radius: 'md', shadow: 'sm' } },
  },
});
