// Text fields for numbers, amounts and times. They keep exactly what was typed
// (a number input would silently drop "zwei", a time input show "--:--" for
// 25:99); the form reads the text with the rules of lib/fieldRules and shows
// what is wrong under the field when it is submitted. (A message shown as the
// field is left would move the submit button under a pointer pressing it.)
import { TextInput, type TextInputProps } from '@mantine/core';

import { validAmount, validNumber, validTime, type NumberBounds } from '../lib/fieldRules';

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

export function TimeField(props: Omit<CheckedTextFieldProps, 'check'>) {
  return <CheckedTextField inputMode="numeric" placeholder="HH:MM" maxLength={5} check={validTime} {...props} />;
}
