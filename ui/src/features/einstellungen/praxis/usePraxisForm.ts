import { useEffect, useState, type FormEvent } from 'react';

import { useSavePraxis } from '../../../api/mutations';
import { usePraxis } from '../../../api/queries';
import { hasErrors, refusalAtField, useKeptState, type FieldErrors } from '../../../lib/form';
import { notifyError, notifySuccess } from '../../../lib/notify';
import { PRAXIS_REFUSAL_WORDS, praxisProblems, praxisValues, toUpdatePraxis, type PraxisValues } from './praxisForm';

/** A field's value, its message and its change; a change clears the message. */
export type Bind = (key: keyof PraxisValues) => { value: string; error: string | undefined; onChange: (v: string) => void };

/** The practice settings as typed, their checks and their saving. */
export function usePraxisForm() {
  const praxis = usePraxis();
  const save = useSavePraxis();
  const [values, setValues, { propose, reset }] = useKeptState<PraxisValues>({ key: 'praxis', label: 'Praxisstammdaten' }, () =>
    praxisValues(null),
  );
  const [errors, setErrors] = useState<FieldErrors<PraxisValues>>({});

  // The stored settings replace the starting values whenever they arrive, unless typed over.
  useEffect(() => {
    if (praxis.isSuccess) propose(praxisValues(praxis.data));
  }, [propose, praxis.isSuccess, praxis.data]);

  const bind: Bind = (key) => ({
    value: values[key],
    error: errors[key],
    onChange: (v: string) => {
      setValues((s) => ({ ...s, [key]: v }));
      setErrors((e) => (e[key] === undefined ? e : { ...e, [key]: undefined }));
    },
  });

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const problems = praxisProblems(values);
    setErrors(problems);
    if (hasErrors(problems)) return;
    const sent = values;
    save.mutate(toUpdatePraxis(values), {
      onSuccess: (saved) => {
        // What was saved is no longer unsaved input: the form shows it as stored, unless typed on meanwhile.
        reset((now) => (now === sent ? praxisValues(saved) : now));
        notifySuccess('Gespeichert', 'Die Praxisdaten wurden gespeichert.');
      },
      onError: (error) => {
        const atField = refusalAtField<PraxisValues>(error, PRAXIS_REFUSAL_WORDS);
        if (atField) setErrors(atField);
        notifyError(error);
      },
    });
  };

  return { praxis, bind, submit, saving: save.isPending };
}
