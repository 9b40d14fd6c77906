// One form state for every form of the page (gate, patient, therapy): rules are
// checked on submit, each message shows under its field and disappears when that
// field is edited.
import { useCallback, useState } from 'react';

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

  return { values, errors, setField, validate, reset };
}
