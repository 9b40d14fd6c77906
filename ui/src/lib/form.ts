// One form state for every form of the page (gate, patient, therapy, letter):
// rules are checked on submit, each message shows under its field and disappears
// when that field is edited; values sent are not sent again unchanged.
import { useCallback, useRef, useState, type FormEvent } from 'react';

import { getErrorMessage, parseAppError } from './errors';
import type { z } from './zod';

export type FieldErrors<T> = Partial<Record<keyof T, string>>;

/** One message per field: where two rules of one field fail, the later, more specific one shows. */
export function fieldErrors<T>(error: z.ZodError): FieldErrors<T> {
  const out: FieldErrors<T> = {};
  for (const issue of error.issues) {
    const key = issue.path[0] as keyof T | undefined;
    if (key !== undefined) out[key] = issue.message;
  }
  return out;
}

export function useSchemaForm<T extends Record<string, string>>(schema: z.ZodType<T>, initial: T | (() => T)) {
  const [start] = useState(initial);
  const [values, setValues] = useState<T>(start);
  const [errors, setErrors] = useState<FieldErrors<T>>({});

  const setField = useCallback(<K extends keyof T>(key: K, value: T[K]) => {
    setValues((v) => ({ ...v, [key]: value }));
    setErrors((e) => (e[key] === undefined ? e : { ...e, [key]: undefined }));
  }, []);

  /** The checked values, or undefined after showing the messages. */
  const validate = useCallback((): T | undefined => {
    const result = schema.safeParse(values);
    if (result.success) return result.data;
    setErrors(fieldErrors<T>(result.error));
    return undefined;
  }, [schema, values]);

  const reset = useCallback(() => {
    setValues(start);
    setErrors({});
  }, [start]);

  // The values last sent and not refused. They are not sent again until a field
  // changes: a dialog keeps its form for a moment after the answer has closed it,
  // a page while the next one loads, and an Enter there would create the record
  // a second time.
  const sent = useRef<T | null>(null);

  /**
   * Runs `send` for the values shown unless they were sent already. A promise
   * from it holds them; it resolving false or failing (refused, or not valid)
   * frees them again.
   */
  const sendOnce = useCallback(
    (send: () => unknown) => {
      if (sent.current === values) return;
      const answer = send();
      if (!(answer instanceof Promise)) return;
      const these = values;
      sent.current = these;
      const refused = () => {
        if (sent.current === these) sent.current = null;
      };
      answer.then((ok) => ok === false && refused(), refused);
    },
    [values],
  );

  /** The form's submit handler: checks the values and hands them to `send` once. */
  const submit = useCallback(
    (send: (checked: T) => unknown) => (e?: FormEvent) => {
      e?.preventDefault();
      sendOnce(() => {
        const checked = validate();
        return checked ? send(checked) : undefined;
      });
    },
    [sendOnce, validate],
  );

  return { values, errors, setField, validate, reset, submit, sendOnce };
}

type Check = (text: string) => string | undefined;

/** The first message of each field's checks, for forms whose values are not all texts. */
export function checkFields<T extends Record<string, unknown>>(values: T, rules: Partial<Record<keyof T, Check[]>>): FieldErrors<T> {
  const out: FieldErrors<T> = {};
  for (const key of Object.keys(rules) as (keyof T)[]) {
    const text = values[key] === undefined || values[key] === null ? '' : String(values[key]);
    for (const check of rules[key] ?? []) {
      const message = check(text);
      if (message) {
        out[key] = message;
        break;
      }
    }
  }
  return out;
}

export const hasErrors = (errors: object) => Object.values(errors).some((m) => m !== undefined);

/**
 * A Validation refusal of the back end at the field its text names, or
 * undefined when it names none (the screen then reports it as a notice).
 */
export function refusalAtField<T>(error: unknown, words: Partial<Record<keyof T, RegExp>>): FieldErrors<T> | undefined {
  const parsed = parseAppError(error);
  if (parsed?.type !== 'Validation' || typeof parsed.details !== 'string') return undefined;
  const details = parsed.details;
  const key = (Object.keys(words) as (keyof T)[]).find((k) => words[k]!.test(details));
  return key === undefined ? undefined : ({ [key]: getErrorMessage(error) } as FieldErrors<T>);
}
