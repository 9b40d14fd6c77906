import { Box, Button, Group, Select, Stack, Text, Textarea, TextInput } from '@mantine/core';
import { useRef, useState, type FormEvent, type RefObject } from 'react';

import type { Dokument, NewDokument } from '../../api/types';
import { DateField } from '../../components/DateField';
import { DictationEditor, type DictationEditorHandle } from '../../components/DictationEditor';
import { getErrorMessage } from '../../lib/errors';
import { useSchemaForm, type FieldErrors } from '../../lib/form';
import { notifyFailure } from '../../lib/notify';
import { DOKUMENT_VARIABLES, dokumentSchema, dokumentValues, toNewDokument, type DokumentValues } from './dokumenteRules';
import { useVariableInsertion } from './useVariableInsertion';

export const LETTER_STATUS_OPTIONS = [
  { value: 'entwurf', label: 'Entwurf' },
  { value: 'fertig', label: 'Fertig' },
];

export interface DokumentFormProps {
  initial?: Dokument | null;
  patientId: number;
  patientName?: string;
  /** Sends the letter; a promise resolving false or failing means it was refused. */
  onSubmit: (dokument: NewDokument) => unknown;
  onCancel: () => void;
  busy?: boolean;
  /** Where the form's unsaved edit is kept over a lock. */
  unsavedKey: string;
}

type SetField = <K extends keyof DokumentValues>(key: K, value: DokumentValues[K]) => void;

export function DokumentForm({ initial, patientId, patientName, onSubmit, onCancel, busy = false, unsavedKey }: DokumentFormProps) {
  const [start] = useState(() => dokumentValues(patientId, initial));
  const editor = useRef<DictationEditorHandle>(null);
  const valuesRef = useRef(start);
  // The letter's text; a running dictation ends first and its text belongs to it.
  const endDictation = () => (editor.current ? editor.current.stopIfRecording() : valuesRef.current.inhalt);
  // Before a lock the letter is kept as typed, with what a running dictation added.
  const takeBeforeLock = async (v: DokumentValues) => ({ ...v, inhalt: await endDictation() });
  const { values, errors, setField, validate, sendOnce } = useSchemaForm(dokumentSchema, start, {
    key: unsavedKey,
    label: initial ? 'Dokument bearbeiten' : 'Neues Dokument',
    take: takeBeforeLock,
  });
  const editorBox = useRef<HTMLDivElement>(null);
  valuesRef.current = values;
  const insertVariable = useVariableInsertion(editorBox, valuesRef, values.inhalt, (text) => setField('inhalt', text));

  const submit = (e: FormEvent) => {
    e.preventDefault();
    sendOnce(async () => {
      const inhalt = await endDictation();
      if (inhalt !== valuesRef.current.inhalt) setField('inhalt', inhalt);
      const result = dokumentSchema.safeParse({ ...valuesRef.current, inhalt });
      if (!result.success) {
        validate();
        return false;
      }
      return onSubmit(toNewDokument(result.data));
    });
  };

  return (
    <form noValidate onSubmit={submit}>
      <Stack gap="md">
        <DokumentFields patientName={patientName} values={values} errors={errors} setField={setField} />
        <InhaltField editorBox={editorBox} editor={editor} value={values.inhalt} error={errors.inhalt} setField={setField} />
        <VariableButtons onInsert={insertVariable} />
        <Group justify="flex-end">
          <Button variant="default" onClick={onCancel} disabled={busy}>
            Abbrechen
          </Button>
          <Button type="submit" loading={busy}>
            {initial ? 'Speichern' : 'Erstellen'}
          </Button>
        </Group>
      </Stack>
    </form>
  );
}

interface DokumentFieldsProps {
  patientName?: string;
  values: DokumentValues;
  errors: FieldErrors<DokumentValues>;
  setField: SetField;
}

/** The patient, recipient, subject, date and status of the letter. */
function DokumentFields({ patientName, values, errors, setField }: DokumentFieldsProps) {
  return (
    <>
      {patientName && <TextInput label="Patient" value={patientName} readOnly />}
      {errors.patientId && (
        <Text c="red" size="sm">
          {errors.patientId}
        </Text>
      )}
      <Textarea
        label="Empfänger (optional)"
        autosize
        minRows={1}
        placeholder="z.B. Krankenkasse, Gutachter..."
        value={values.empfaenger}
        onChange={(e) => setField('empfaenger', e.currentTarget.value)}
        error={errors.empfaenger}
      />
      <TextInput
        label="Betreff"
        required
        placeholder="Betreff des Dokuments"
        value={values.betreff}
        onChange={(e) => setField('betreff', e.currentTarget.value)}
        error={errors.betreff}
      />
      <DateField
        label="Datum"
        required
        placeholder="Datum auswählen"
        minDate="1900-01-01"
        value={values.datum}
        onChange={(v) => setField('datum', v)}
        error={errors.datum}
      />
      <Select
        label="Status"
        required
        data={LETTER_STATUS_OPTIONS}
        value={values.status}
        onChange={(v) => v && setField('status', v)}
        allowDeselect={false}
        error={errors.status}
      />
    </>
  );
}

interface InhaltFieldProps {
  editorBox: RefObject<HTMLDivElement | null>;
  editor: RefObject<DictationEditorHandle | null>;
  value: string;
  error?: string;
  setField: SetField;
}

/** The letter's text in the dictation editor, with its message. */
function InhaltField({ editorBox, editor, value, error, setField }: InhaltFieldProps) {
  return (
    <div>
      <Text size="sm" fw={500} mb={4}>
        Inhalt
      </Text>
      <Box ref={editorBox}>
        <DictationEditor
          ref={editor}
          value={value}
          onChange={(t) => setField('inhalt', t)}
          onError={(error, context) => notifyFailure(`Fehler: ${context}`, getErrorMessage(error))}
          placeholder="Dokumentinhalt (Sie können Vorlagen-Variablen verwenden)"
          minHeight={200}
          hideDictation
        />
      </Box>
      {error && (
        <Text c="red" size="sm" mt={4}>
          {error}
        </Text>
      )}
    </div>
  );
}

function VariableButtons({ onInsert }: { onInsert: (text: string) => void }) {
  return (
    <Group gap="xs">
      <Text size="sm">Variablen einfügen:</Text>
      {DOKUMENT_VARIABLES.map((v) => (
        <Button
          key={v.text}
          size="compact-xs"
          variant="light"
          // Keeps the editor's selection: the click must not move it.
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => onInsert(v.text)}
        >
          {v.label}
        </Button>
      ))}
    </Group>
  );
}
