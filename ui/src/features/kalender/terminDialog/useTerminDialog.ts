import { useEffect, useMemo, useState } from 'react';

import { useGoaTarife, useTherapien } from '../../../api/queries';
import type { NewTermin, NewTerminabsage, Termin } from '../../../api/types';
import { useKeptState } from '../../../lib/form';
import { goaChoices } from '../../../lib/goa';
import { compareNames } from '../../../lib/search';
import { therapieLabels } from '../../../lib/therapienRules';
import { ABSAGE_START, terminValues, toNewAbsage, toNewTermin, type AbsageValues, type FormErrors, type TerminValues } from '../terminForm';

export interface SitzungData {
  therapieId: number;
  goaCode: string;
}

export type Face = 'form' | 'cancel' | 'delete';

/** What the appointment form holds: its fields and, for a new one, blocker or the therapy and code it books. */
interface TerminInput {
  values: TerminValues;
  blocker: boolean;
  therapieId: string | null;
  goaCode: string | null;
}

const terminInput = (termin?: Termin | null, initialDate?: string, initialTime?: string): TerminInput => ({
  values: terminValues(termin, initialDate, initialTime),
  blocker: false,
  therapieId: null,
  goaCode: null,
});

/** The appointment's fields and, for a new one, whether it is a blocker or which therapy and code it books. */
export function useTerminFields(opened: boolean, termin?: Termin | null, initialDate?: string, initialTime?: string) {
  const [input, setInput, kept] = useKeptState<TerminInput>(
    { key: 'termin-dialog', label: termin ? 'Termin bearbeiten' : 'Neuer Termin' },
    () => terminInput(termin, initialDate, initialTime),
  );
  const { values, blocker, therapieId, goaCode } = input;
  const [errors, setErrors] = useState<FormErrors>({});
  const { propose } = kept;

  useEffect(() => {
    propose(terminInput(termin, initialDate, initialTime));
    setErrors({});
  }, [propose, opened, termin, initialDate, initialTime]);

  const reset = () => {
    kept.reset(terminInput(termin, initialDate, initialTime));
    setErrors({});
  };

  const set = <K extends keyof TerminValues>(key: K, value: TerminValues[K]) => {
    setInput((i) => ({ ...i, values: { ...i.values, [key]: value } }));
    setErrors((e) => (e[key] === undefined ? e : { ...e, [key]: undefined }));
  };
  const setBlocker = (b: boolean) => setInput((i) => ({ ...i, blocker: b }));
  const chooseTherapie = (v: string | null) => {
    setInput((i) => ({ ...i, therapieId: v }));
    setErrors((e) => ({ ...e, therapie: undefined }));
  };
  const chooseGoaCode = (v: string | null) => {
    setInput((i) => ({ ...i, goaCode: v }));
    setErrors((e) => ({ ...e, goaCode: undefined }));
  };

  /** The appointment to save with the session a new one books, or null once the messages are shown. */
  const check = (editing: boolean): { termin: NewTermin; sitzung?: SitzungData } | null => {
    const checked = toNewTermin(values);
    const errs: FormErrors = 'errors' in checked ? { ...checked.errors } : {};
    if (!editing && !blocker) {
      if (!therapieId) errs.therapie = 'Bitte eine Therapie auswählen';
      else if (!goaCode) errs.goaCode = 'Bitte einen GOÄ-Code auswählen';
    }
    if ('errors' in checked || Object.keys(errs).length > 0) {
      setErrors(errs);
      return null;
    }
    const sitzung = !editing && !blocker && therapieId && goaCode ? { therapieId: Number(therapieId), goaCode } : undefined;
    return { termin: checked.termin, sitzung };
  };

  return { values, errors, set, blocker, setBlocker, therapieId, chooseTherapie, goaCode, chooseGoaCode, reset, check };
}

export type TerminFields = ReturnType<typeof useTerminFields>;

/** The running therapies and the GOÄ codes a new appointment can book. */
export function useSitzungChoices() {
  const therapien = useTherapien();
  const tarife = useGoaTarife();
  const therapieChoices = useMemo(() => {
    const laufend = therapien.data.filter((t) => t.status === 'laufend');
    const labels = therapieLabels(laufend);
    return laufend
      .sort((a, b) => compareNames(a.patientName, b.patientName) || a.startDatum.localeCompare(b.startDatum) || a.id - b.id)
      .map((t) => ({ value: String(t.id), label: labels.get(t.id)! }));
  }, [therapien.data]);
  const codeChoices = useMemo(() => goaChoices(tarife.data), [tarife.data]);
  return { therapieChoices, codeChoices };
}

export type SitzungChoices = ReturnType<typeof useSitzungChoices>;

interface TerminActionsArgs {
  termin?: Termin | null;
  editing: boolean;
  fields: TerminFields;
  absage: AbsageValues;
  close: () => void;
  onSave: (termin: NewTermin, sitzung?: SitzungData) => Promise<void>;
  onDelete: (id: number) => Promise<void>;
  onCancel: (id: number, absage: NewTerminabsage) => Promise<void>;
  onReinstate: (absageId: number) => Promise<void>;
}

/**
 * Save, cancel, delete and reinstate. Each closes the dialog once it succeeded; a failed one
 * is reported by the page and leaves the input as it is.
 */
export function useTerminActions({ termin, editing, fields, absage, close, onSave, onDelete, onCancel, onReinstate }: TerminActionsArgs) {
  const closeAfter = async (step: () => Promise<void>) => {
    try {
      await step();
    } catch {
      return;
    }
    close();
  };

  const submit = async () => {
    const checked = fields.check(editing);
    if (!checked) return;
    await closeAfter(() => onSave(checked.termin, checked.sitzung));
  };
  const submitCancel = async () => {
    if (!termin) return;
    await closeAfter(() => onCancel(termin.id, toNewAbsage(termin.id, absage)));
  };
  const confirmDelete = async () => {
    if (!termin) return;
    await closeAfter(() => onDelete(termin.id));
  };
  const reinstate = async () => {
    if (!termin?.absage) return;
    const absageId = termin.absage.id;
    await closeAfter(() => onReinstate(absageId));
  };
  return { submit, submitCancel, confirmDelete, reinstate };
}

/** The dialog's face and the cancellation typed on it; `reset` brings back the appointment form. */
export function useDialogFace() {
  // Which face shows is where the user is, not input: it is kept silently.
  const [face, setFace, keptFace] = useKeptState<Face>({ key: 'termin-dialog:seite' }, 'form');
  const [absage, setAbsage, keptAbsage] = useKeptState<AbsageValues>({ key: 'termin-dialog:absage', label: 'Terminabsage' }, ABSAGE_START);
  const reset = () => {
    keptFace.reset('form');
    keptAbsage.reset(ABSAGE_START);
  };
  return { face, setFace, absage, setAbsage, reset };
}
