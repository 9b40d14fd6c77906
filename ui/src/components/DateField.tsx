import { DateInput, type DateInputProps } from '@mantine/dates';
import '@mantine/dates/styles.css';

import { dayjs } from '../lib/dayjs';

export const EARLIEST_DATE = '2020-01-01';
const DISPLAY = 'DD.MM.YYYY';

/** A typed "DD.MM.YYYY" as year-month-day; null for anything else. */
export function parseGermanDate(text: string): string | null {
  const d = dayjs(text.trim(), DISPLAY, true);
  return d.isValid() ? d.format('YYYY-MM-DD') : null;
}

export interface DateFieldProps
  extends Omit<DateInputProps, 'value' | 'onChange' | 'valueFormat' | 'dateParser' | 'minDate' | 'defaultValue'> {
  label?: React.ReactNode;
  /** "yyyy-MM-dd", or the empty text for no date. */
  value: string;
  /** Receives "yyyy-MM-dd", or the empty text when the field is cleared. */
  onChange: (value: string) => void;
  /** Earliest date that can be chosen; 2020-01-01 unless given. */
  minDate?: string;
}

export function DateField({ label, value, onChange, minDate = EARLIEST_DATE, ...rest }: DateFieldProps) {
  return (
    <DateInput
      {...rest}
      label={label}
      value={value ? value : null}
      onChange={(v) => onChange(v ? dayjs(v).format('YYYY-MM-DD') : '')}
      valueFormat={DISPLAY}
      dateParser={parseGermanDate}
      minDate={minDate}
    />
  );
}
