// Text fields for numbers, amounts and times. They keep exactly what was typed
// (a number input would silently drop "zwei", a time input show "--:--" for
// 25:99); the form reads the text with the rules of lib/fieldRules and shows
// what is wrong under the field when it is submitted. (A message shown as the
// field is left would move the submit button under a pointer pressing it.)
import { TextInput, type TextInputProps } from '@mantine/core';

import { parseTime, TIME_FIELD_HELP, validAmount, validNumber, validTime, type NumberBounds } from '../lib/fieldRules';

export interface CheckedTextFieldProps extends Omit<TextInputProps, 'value' | 'onChange' | 'defaultValue'> {
  value: string;
  onChange: (text: string) => void;
  /** The message for a text that is not right, or undefined. */
  check?: (text: string) => string | undefined;
}

export function CheckedTextField({ value, onChange, check, error, ...rest }: CheckedTextFieldProps) {
  return <TextInput autoComplete="off" {...rest} value={value} error={error} onChange={(e) => onChange(e.currentTarget.value)} />;
}

export function NumberField({ bounds, ...props }: Omit<CheckedTextFieldProps, 'check'> & { bounds?: NumberBounds }) {
  return <CheckedTextField inputMode={bounds?.whole ? 'numeric' : 'decimal'} check={validNumber(bounds)} {...props} />;
}

export function AmountField(props: Omit<CheckedTextFieldProps, 'check'>) {
  return <CheckedTextField inputMode="decimal" rightSection="€" check={validAmount} {...props} />;
}

/** A time of day: "9:30", or short as "930", "9.30" or "9"; a short form taken shows in full once the field is left. */
export function TimeField({ onBlur, description, ...props }: Omit<CheckedTextFieldProps, 'check'>) {
  return (
    <CheckedTextField
      inputMode="numeric"
      placeholder="HH:MM"
      maxLength={5}
      check={validTime}
      // A labelled field says which short forms it reads; an inline one keeps it as its title.
      description={props.label ? (description ? `${description}. ${TIME_FIELD_HELP}` : TIME_FIELD_HELP) : description}
      title={props.label ? undefined : TIME_FIELD_HELP}
      {...props}
      onBlur={(e) => {
        const time = parseTime(props.value);
        if (time && time !== props.value) props.onChange(time);
        onBlur?.(e);
      }}
    />
  );
}
