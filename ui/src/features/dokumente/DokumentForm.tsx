import { Box, Button, Group, Select, Stack, Text, Textarea, TextInput } from '@mantine/core';
import { useEffect, useLayoutEffect, useRef, useState, type FormEvent } from 'react';

import type { Dokument, NewDokument } from '../../api/types';
import { DateField } from '../../components/DateField';
import { DictationEditor, type DictationEditorHandle } from '../../components/DictationEditor';
import { caretOffset, placeCaret } from '../../lib/dictationText';
import { getErrorMessage } from '../../lib/errors';
import { useSchemaForm } from '../../lib/form';
import { notifyFailure } from '../../lib/notify';
import { takeKept, useUnsavedWork } from '../../state/unsavedWork';
import {
  insertAtSelection,
  DOKUMENT_VARIABLES,
  dokumentSchema,
  dokumentValues,
  toNewDokument,
  type DokumentValues,
  type TextSelection,
} from './dokumenteRules';

export const LETTER_STATUS_OPTIONS = [
  { value: 'entwurf', label: 'Entwurf' },
  { value: 'fertig', label: 'Fertig' },
];

export interface DokumentFormProps {
  initial?: Dokument | null;
  patientId: number;
  patientName?: string;
  onSubmit: (dokument: NewDokument) => void;
  onCancel: () => void;
  busy?: boolean;
  /** Where the form's unsaved edit is kept over a lock. */
  unsavedKey: string;
  /** Saves a valid edit as a draft before a lock. */
  saveDraft: (dokument: NewDokument) => Promise<unknown>;
}

/** The editor's current selection in its text, or null when the selection is elsewhere. */
function editorSelection(area: HTMLElement): TextSelection | null {
  const sel = document.getSelection();
  if (!sel || sel.rangeCount === 0 || !sel.anchorNode || !area.contains(sel.anchorNode)) return null;
  if (!sel.focusNode || !area.contains(sel.focusNode)) return null;
  const end = caretOffset(area, sel);
  const anchor = { rangeCount: 1, focusNode: sel.anchorNode, focusOffset: sel.anchorOffset } as unknown as Selection;
  const start = caretOffset(area, anchor);
  return { start: Math.min(start, end), end: Math.max(start, end) };
}

export function DokumentForm({
  initial,
  patientId,
  patientName,
  onSubmit,
  onCancel,
  busy = false,
  unsavedKey,
  saveDraft,
}: DokumentFormProps) {
  const [start] = useState(() => dokumentValues(patientId, initial));
  const { values, errors, setField, validate } = useSchemaForm(
    dokumentSchema,
    () => takeKept<DokumentValues>(unsavedKey) ?? start,
  );
  const editor = useRef<DictationEditorHandle>(null);
  const editorBox = useRef<HTMLDivElement>(null);
  // The editor's last selection, kept while the focus is on a variable button.
  const lastSelection = useRef<TextSelection | null>(null);
  const valuesRef = useRef(values);
  valuesRef.current = values;

  // Before a lock: a valid edit is saved as a draft, any other is kept to be shown again.
  const changed = (Object.keys(start) as (keyof DokumentValues)[]).some((k) => values[k] !== start[k]);
  useUnsavedWork(unsavedKey, () =>
    !changed
      ? null
      : {
          save: async () => {
            const inhalt = editor.current ? await editor.current.stopIfRecording() : valuesRef.current.inhalt;
            const result = dokumentSchema.safeParse({ ...valuesRef.current, inhalt });
            if (!result.success) return false;
            await saveDraft({ ...toNewDokument(result.data), status: 'entwurf' });
            return true;
          },
          keep: () => valuesRef.current,
        },
  );

  useEffect(() => {
    const track = () => {
      const area = editorBox.current?.querySelector<HTMLElement>('[contenteditable]');
      if (!area) return;
      const s = editorSelection(area);
      if (s) lastSelection.current = s;
    };
    document.addEventListener('selectionchange', track);
    return () => document.removeEventListener('selectionchange', track);
  }, []);

  // Where the caret goes once the editor shows the text with an inserted variable.
  const pendingCaret = useRef<number | null>(null);
  useLayoutEffect(() => {
    const area = editorBox.current?.querySelector<HTMLElement>('[contenteditable]');
    if (pendingCaret.current === null || !area) return;
    const at = pendingCaret.current;
    pendingCaret.current = null;
    if (document.activeElement === area) placeCaret(area, at);
    lastSelection.current = { start: at, end: at };
  }, [values.inhalt]);

  const insertVariable = (text: string) => {
    const { text: next, caret } = insertAtSelection(valuesRef.current.inhalt, lastSelection.current, text);
    pendingCaret.current = caret;
    lastSelection.current = { start: caret, end: caret };
    setField('inhalt', next);
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    // A running dictation ends first and its text belongs to the letter.
    const inhalt = editor.current ? await editor.current.stopIfRecording() : valuesRef.current.inhalt;
    if (inhalt !== valuesRef.current.inhalt) setField('inhalt', inhalt);
    const result = dokumentSchema.safeParse({ ...valuesRef.current, inhalt });
    if (!result.success) {
      validate();
      return;
    }
    onSubmit(toNewDokument(result.data));
  };

  return (
    <form onSubmit={submit}>
      <Stack gap="md">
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
        <div>
          <Text size="sm" fw={500} mb={4}>
            Inhalt
          </Text>
          <Box ref={editorBox}>
            <DictationEditor
              ref={editor}
              value={values.inhalt}
              onChange={(t) => setField('inhalt', t)}
              onError={(error, context) => notifyFailure(`Fehler: ${context}`, getErrorMessage(error))}
              placeholder="Dokumentinhalt (Sie können Vorlagen-Variablen verwenden)"
              minHeight={200}
              hideDictation
            />
          </Box>
          {errors.inhalt && (
            <Text c="red" size="sm" mt={4}>
              {errors.inhalt}
            </Text>
          )}
        </div>
        <Group gap="xs">
          <Text size="sm">Variablen einfügen:</Text>
          {DOKUMENT_VARIABLES.map((v) => (
            <Button
              key={v.text}
              size="compact-xs"
              variant="light"
              // Keeps the editor's selection: the click must not move it.
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => insertVariable(v.text)}
            >
              {v.label}
            </Button>
          ))}
        </Group>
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
