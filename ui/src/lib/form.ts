// One form state for every form of the page: rules are checked on submit, each
// message shows under its field and disappears when that field is edited; values
// sent are not sent again unchanged. Every piece of typed input lives in a kept
// state, which the lock keeps (state/unsavedWork.ts): a form built here cannot
// lose its input to the lock, and leaving it with input typed asks first.
import { useCallback, useRef, useState, type ChangeEvent, type FormEvent, type SetStateAction } from 'react';

import { useKept, useUnsavedWork } from '../state/unsavedWork';
import { getErrorMessage, parseAppError } from './errors';
import type { z } from './zod';

/**
 * Where a form's input goes at a lock: `key` names this form (stable across the lock, one per
 * form on the screen), `label` is its name in the notice after unlocking. State without a label
 * only says where the user was (which dialog is open, for what) and is kept silently.
 * `take`, when given, makes the value kept of the one typed (a running dictation ends into it).
 */
export interface KeepAs<T = unknown> {
  key: string;
  label?: string;
  take?: (value: T) => Promise<T>;
}

/** Passwords and other secrets: never kept, so they do not outlive the lock even in memory. */
export const NOT_KEPT = null;

const NOT_TYPED = Symbol('not typed');
const same = (a: unknown, b: unknown) => a === b || JSON.stringify(a) === JSON.stringify(b);

interface Kept<T> {
  value: T;
  /** The value the screen gave (a default, a record loaded); NOT_TYPED for input brought back from a lock. */
  base: T | typeof NOT_TYPED;
}

/**
 * A state holding typed input. At a lock, a value other than the one the screen gave is kept; mounted again, the state starts from the kept value. `propose` sets a value the screen
 * gives (defaults, the record loaded), which input brought back is not replaced by; `reset`
 * returns to a given value (the dialog closed, the record sent).
 */
export function useKeptState<T>(keep: KeepAs<T> | typeof NOT_KEPT, initial: T | (() => T)) {
  const keptValue = useKept<T>(keep?.key ?? '');
  const [state, setState] = useState<Kept<T>>(() => {
    if (keptValue !== undefined) return { value: keptValue, base: NOT_TYPED };
    const value = typeof initial === 'function' ? (initial as () => T)() : initial;
    return { value, base: value };
  });
  const latestTake = useRef(keep?.take);
  latestTake.current = keep?.take;
  useUnsavedWork(keep?.key ?? '', keep ? (keep.label ?? null) : null, () => {
    if (!keep || same(state.value, state.base)) return null;
    const value = state.value;
    const take = latestTake.current;
    return { keep: () => (take ? take(value) : value) };
  });
  const set = useCallback((next: SetStateAction<T>) => {
    setState((s) => ({ ...s, value: typeof next === 'function' ? (next as (v: T) => T)(s.value) : next }));
  }, []);
  const propose = useCallback((value: T) => {
    setState((s) => {
      if (same(s.value, value)) return { value: s.value, base: value };
      return s.base === NOT_TYPED || !same(s.value, s.base) ? s : { value, base: value };
    });
  }, []);
  const reset = useCallback((next: SetStateAction<T>) => {
    setState((s) => {
      const value = typeof next === 'function' ? (next as (v: T) => T)(s.value) : next;
      return value === s.value && s.base !== NOT_TYPED && !same(s.value, s.base) ? s : { value, base: value };
    });
  }, []);
  return [state.value, set, { propose, reset }] as const;
}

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

export function useSchemaForm<T extends Record<string, string>>(
  schema: z.ZodType<T>,
  initial: T | (() => T),
  keep: KeepAs<T> | typeof NOT_KEPT,
) {
  const [start] = useState(initial);
  const [values, setValues, { reset: resetValues }] = useKeptState<T>(keep, start);
  const [errors, setErrors] = useState<FieldErrors<T>>({});

  const setField = useCallback(<K extends keyof T>(key: K, value: T[K]) => {
    setValues((v) => ({ ...v, [key]: value }));
    setErrors((e) => (e[key] === undefined ? e : { ...e, [key]: undefined }));
  }, []);

  // Fields typed without a render per key (the gate's passwords, where every key's frame
  // counts): the input holds its text and `quiet` a copy of it, which outlives the input
  // (a face switched and back) and is what the form checks. Only for forms not kept
  // at a lock, whose values nothing else shows while they are typed.
  const quiet = useRef<Partial<T>>({});
  const quietInputs = useRef<Partial<Record<keyof T, HTMLInputElement | null>>>({});
  const quietField = useCallback(
    <K extends keyof T>(key: K) => ({
      defaultValue: quiet.current[key] ?? start[key],
      onChange: (e: ChangeEvent<HTMLInputElement>) => {
        quiet.current[key] = e.currentTarget.value as T[K];
        setErrors((errs) => (errs[key] === undefined ? errs : { ...errs, [key]: undefined }));
      },
      ref: (input: HTMLInputElement | null) => {
        quietInputs.current[key] = input;
      },
    }),
    [start],
  );

  /** The checked values, or undefined after showing the messages. */
  const validate = useCallback((): T | undefined => {
    const result = schema.safeParse({ ...values, ...quiet.current });
    if (result.success) return result.data;
    setErrors(fieldErrors<T>(result.error));
    return undefined;
  }, [schema, values]);

  const reset = useCallback(() => {
    resetValues(start);
    quiet.current = {};
    for (const [key, input] of Object.entries(quietInputs.current) as [keyof T, HTMLInputElement | null][])
      if (input) input.value = start[key];
    setErrors({});
  }, [start, resetValues]);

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

  return { values, errors, setField, quietField, validate, reset, submit, sendOnce };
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
