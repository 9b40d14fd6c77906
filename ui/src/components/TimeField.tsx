import { TextInput, type TextInputProps } from '@mantine/core';

/** "HH:MM" on the 24-hour clock, 00:00 to 23:59. */
export const TIME_PATTERN = /^([01]\d|2[0-3]):[0-5]\d$/;
export const TIME_INVALID = 'Ungültige Uhrzeit (HH:MM)';

export interface TimeFieldProps extends Omit<TextInputProps, 'value' | 'onChange' | 'type'> {
  /** The text as typed, "HH:MM" when valid. */
  value: string;
  onChange: (value: string) => void;
}

/**
 * A time of day as text on the 24-hour clock. The browser's own time input follows
 * the environment's locale ("09:00 AM" under an English one), so the page keeps the
 * time as text and checks its form itself.
 */
export function TimeField({ value, onChange, ...rest }: TimeFieldProps) {
  return (
    <TextInput
      placeholder="HH:MM"
      inputMode="numeric"
      autoComplete="off"
      maxLength={5}
      {...rest}
      value={value}
      onChange={(e) => onChange(e.currentTarget.value)}
    />
  );
}
