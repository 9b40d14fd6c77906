// A typeable date field ("DD.MM.YYYY") with a calendar to pick from. What is
// typed stays in the field: a text that is no date, or a day outside the
// allowed range, reaches the form as typed (so its rule refuses it), and once
// the form shows its message the field says exactly what is wrong.
import { Popover, TextInput, type TextInputProps } from '@mantine/core';
import { DatePicker } from '@mantine/dates';
import '@mantine/dates/styles.css';
import { useEffect, useRef, useState } from 'react';

import { dayjs } from '../lib/dayjs';
import { dateFieldHelp, dateTextProblem, germanDate, isIsoDate, parseGermanDate } from '../lib/fieldRules';

export const EARLIEST_DATE = '2020-01-01';

export { parseGermanDate };

export interface DateFieldProps extends Omit<TextInputProps, 'value' | 'onChange' | 'defaultValue'> {
  /** "yyyy-MM-dd", the empty text for no date, or text typed that is no date. */
  value: string;
  /** Receives "yyyy-MM-dd", the empty text when the field is cleared, or the typed text when it is no allowed date. */
  onChange: (value: string) => void;
  /** Earliest date that can be chosen; 2020-01-01 unless given. */
  minDate?: string;
  maxDate?: string;
}

export function DateField({
  value,
  onChange,
  minDate = EARLIEST_DATE,
  maxDate,
  error,
  onBlur,
  disabled,
  description,
  ...rest
}: DateFieldProps) {
  const [text, setText] = useState(() => germanDate(value));
  const [open, setOpen] = useState(false);
  const sent = useRef(value);

  // A value set from outside (a reset, another record) replaces the text.
  useEffect(() => {
    if (value === sent.current) return;
    sent.current = value;
    setText(germanDate(value));
  }, [value]);

  const send = (v: string) => {
    sent.current = v;
    onChange(v);
  };

  const typed = (t: string) => {
    setText(t);
    if (t.trim() === '') return send('');
    const iso = parseGermanDate(t, maxDate) ?? (isIsoDate(t.trim()) ? t.trim() : null);
    send(iso && !dateTextProblem(t, minDate, maxDate) ? iso : t);
  };

  const problem = dateTextProblem(text, minDate, maxDate);
  const shown = error ? (problem ?? error) : undefined;
  const picked = isIsoDate(value) ? value : null;

  return (
    <Popover opened={open && !disabled} onChange={setOpen} position="bottom-start" trapFocus={false} withRoles={false} shadow="md">
      <Popover.Target>
        <TextInput
          {...rest}
          // A labelled field says which short forms it reads; an inline editor keeps it as its title.
          description={description ?? (rest.label ? dateFieldHelp(maxDate) : undefined)}
          title={rest.label ? undefined : dateFieldHelp(maxDate)}
          disabled={disabled}
          autoComplete="off"
          value={text}
          error={shown}
          onChange={(e) => typed(e.currentTarget.value)}
          onFocus={() => setOpen(true)}
          onClick={() => setOpen(true)}
          onBlur={(e) => {
            setOpen(false);
            // A short form taken shows in full, so the century it was given can be seen.
            const iso = parseGermanDate(text, maxDate);
            if (iso && iso === sent.current) setText(germanDate(iso));
            onBlur?.(e);
          }}
          onKeyDown={(e) => {
            if (e.key === 'Escape' && open) {
              e.stopPropagation();
              setOpen(false);
            }
          }}
        />
      </Popover.Target>
      <Popover.Dropdown onMouseDown={(e) => e.preventDefault()} data-dates-dropdown>
        <DatePicker
          value={picked}
          defaultDate={picked ?? undefined}
          minDate={minDate}
          maxDate={maxDate}
          onChange={(d) => {
            if (!d) return;
            const iso = dayjs(d).format('YYYY-MM-DD');
            setText(germanDate(iso));
            send(iso);
            setOpen(false);
          }}
        />
      </Popover.Dropdown>
    </Popover>
  );
}
