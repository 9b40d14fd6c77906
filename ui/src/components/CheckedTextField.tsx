// Text fields for numbers, amounts and times. They keep exactly what was typed
// (a number input would silently drop "zwei", a time input show "--:--" for
// 25:99); the form reads the text with the rules of lib/fieldRules, and the
// field shows what is wrong with it once it is left.
import { TextInput, type TextInputProps } from '@mantine/core';
import { useState } from 'react';

import { validAmount, validNumber, validTime, type NumberBounds } from '../lib/fieldRules';

export interface CheckedTextFieldProps extends Omit<TextInputProps, 'value' | 'onChange' | 'defaultValue'> {
  value: string;
  onChange: (text: string) => void;
  /** The message for a text that is not right, or undefined. */
  check?: (text: string) => string | undefined;
}

export function CheckedTextField({ value, onChange, check, error, onBlur, onKeyDown, ...rest }: CheckedTextFieldProps) {
  const [left, setLeft] = useState(false);
  const problem = left ? check?.(value) : undefined;
  return (
    <TextInput
      autoComplete="off"
      {...rest}
      value={value}
      error={error ?? problem}
      onChange={(e) => {
        setLeft(false);
        onChange(e.currentTarget.value);
      }}
      onBlur={(e) => {
        setLeft(true);
        onBlur?.(e);
      }}
      onKeyDown={(e) => {
        if (e.key === 'Enter') setLeft(true);
        onKeyDown?.(e);
      }}
    />
  );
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
