// A small form state with a schema: rules are checked on submit, each message
// shows under its field and disappears when that field is edited.
import { useCallback, useState } from 'react';

import type { z } from './zod';

export type FieldErrors<T> = Partial<Record<keyof T, string>>;

export function firstErrors<T>(error: z.ZodError): FieldErrors<T> {
  const out: FieldErrors<T> = {};
  for (const issue of error.issues) {
    const key = issue.path[0] as keyof T | undefined;
    if (key !== undefined && out[key] === undefined) out[key] = issue.message;
  }
  return out;
}

export function useSchemaForm<T extends Record<string, string>>(schema: z.ZodType<T>, initial: T) {
  const [values, setValues] = useState<T>(initial);
  const [errors, setErrors] = useState<FieldErrors<T>>({});

  const setField = useCallback(<K extends keyof T>(key: K, value: T[K]) => {
    setValues((v) => ({ ...v, [key]: value }));
    setErrors((e) => (e[key] === undefined ? e : { ...e, [key]: undefined }));
  }, []);

  /** The checked values, or undefined after showing the messages. */
  const validate = useCallback((): T | undefined => {
    const result = schema.safeParse(values);
    if (result.success) return result.data;
    setErrors(firstErrors<T>(result.error));
    return undefined;
  }, [schema, values]);

  const reset = useCallback(() => {
    setValues(initial);
    setErrors({});
  }, [initial]);

  return { values, errors, setField, validate, reset };
}
