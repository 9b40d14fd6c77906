// The multi-line text editor with a character count and, unless hidden, a
// dictation: the host's transcription streams confirmed and pending text, shown
// live at the caret, and the final text is merged in where the caret was.
import { Box, Button, Group, Text } from '@mantine/core';
import { IconMicrophone, IconPlayerStop } from '@tabler/icons-react';
import { useEffect, useImperativeHandle, useLayoutEffect, useRef, useState, type Ref } from 'react';

import { dictationApi } from '../api/client';
import type { TranscriptionUpdate } from '../api/types';
import { areaText, caretOffset, fillArea, fillLive, liveParts, mergeDictation, placeCaret } from '../lib/dictationText';
import { listen, type UnlistenFn } from '../api/transport';
import './DictationEditor.css';

export interface DictationEditorHandle {
  /** Ends a running dictation and merges its text; resolves with the editor's final text. */
  stopIfRecording(): Promise<string>;
}

export interface DictationEditorProps {
  value: string;
  onChange: (text: string) => void;
  onError?: (error: unknown, context: string) => void;
  placeholder?: string;
  minHeight?: number;
  hideDictation?: boolean;
  ref?: Ref<DictationEditorHandle>;
}

interface DictationStatusPayload {
  is_speaking: boolean;
  is_transcribing: boolean;
}

export interface DictationView {
  recording: boolean;
  confirmed: string;
  pending: string;
  loading: boolean;
  speaking: boolean;
  transcribing: boolean;
}

const IDLE: DictationView = { recording: false, confirmed: '', pending: '', loading: false, speaking: false, transcribing: false };

/**
 * The dictation's state machine. `start` subscribes to the three events before
 * asking the host to start; `stop` resolves with the final text ('' after a
 * failure). The subscriptions end with the dictation, its failure or unmounting.
 */
export function useDictation(onError: (error: unknown, context: string) => void) {
  const [view, setView] = useState<DictationView>(IDLE);
  const patch = (p: Partial<DictationView>) => setView((v) => ({ ...v, ...p }));
  const subscriptions = useRef<Promise<UnlistenFn | null>[]>([]);
  const recording = useRef(false);
  const onErrorRef = useRef(onError);
  onErrorRef.current = onError;

  const unsubscribe = () => {
    const subs = subscriptions.current;
    subscriptions.current = [];
    for (const sub of subs) void sub.then((unlisten) => unlisten?.()).catch(() => {});
  };

  const subscribe = <T,>(event: string, handle: (payload: T) => void) =>
    listen<T>(event, (e) => handle(e.payload)).catch((e: unknown) => {
      console.error(`Ereignis ${event} konnte nicht abonniert werden:`, e);
      return null;
    });

  const start = async () => {
    patch({ loading: true, confirmed: '', pending: '' });
    subscriptions.current = [
      subscribe<TranscriptionUpdate>('transcription-update', (p) => patch({ confirmed: p.confirmed, pending: p.pending })),
      subscribe<DictationStatusPayload>('dictation-status', (p) => patch({ speaking: p.is_speaking, transcribing: p.is_transcribing })),
      subscribe<{ message: string }>('transcription-error', (p) => {
        console.error('Transkriptionsfehler:', p.message);
        recording.current = false;
        patch({ recording: false, loading: false, speaking: false, transcribing: false });
        onErrorRef.current(p.message, 'Transkription');
        unsubscribe();
      }),
    ];
    try {
      await Promise.all(subscriptions.current);
      await dictationApi.start();
      recording.current = true;
      patch({ recording: true });
    } catch (e) {
      onErrorRef.current(e, 'Starten der Diktierung');
      unsubscribe();
    } finally {
      patch({ loading: false });
    }
  };

  const stop = async (): Promise<string> => {
    patch({ loading: true });
    let result = '';
    try {
      result = (await dictationApi.stop()).confirmed;
    } catch (e) {
      onErrorRef.current(e, 'Stoppen der Diktierung');
    }
    recording.current = false;
    patch({ recording: false, confirmed: '', pending: '', loading: false, speaking: false, transcribing: false });
    unsubscribe();
    return result;
  };

  // Leaving the editor ends a running dictation; a failure then is of no use to anyone.
  useEffect(
    () => () => {
      unsubscribe();
      if (recording.current) {
        recording.current = false;
        void dictationApi.stop().catch(() => {});
      }
    },
    [],
  );

  return { view, start, stop, isRecording: () => recording.current };
}

const PENDING_CLASS = 'dictation-pending';

/**
 * The editable area with the dictation merged in at its caret. The area follows `value`
 * whenever it shows something else and no dictation runs; `begin` remembers the caret
 * (the area's, else the last it had before the focus moved on, else the end) and starts;
 * while the dictation runs the area shows the text with the dictated words there;
 * `finish` stops and merges the final text, reporting it through `onChange`.
 */
function useDictationArea(value: string, onChange: (text: string) => void, onError: (error: unknown, context: string) => void) {
  const area = useRef<HTMLDivElement>(null);
  const caret = useRef<number | null>(null);
  const valueRef = useRef(value);
  valueRef.current = value;
  const dictation = useDictation(onError);
  const { recording, confirmed, pending } = dictation.view;

  useLayoutEffect(() => {
    const el = area.current;
    if (el && !recording && areaText(el) !== value) fillArea(el, value);
  }, [value, recording]);

  useLayoutEffect(() => {
    const el = area.current;
    if (!el || !recording) return;
    fillLive(el, liveParts(valueRef.current, caret.current, confirmed, pending), PENDING_CLASS);
    placeCaret(el, Number.MAX_SAFE_INTEGER);
    el.scrollTop = el.scrollHeight;
  }, [recording, confirmed, pending]);

  const finish = async (): Promise<string> => {
    const result = await dictation.stop();
    const { text, caret: at } = mergeDictation(valueRef.current, caret.current, result);
    caret.current = null;
    if (text === valueRef.current) return text;
    valueRef.current = text;
    onChange(text);
    const el = area.current;
    if (el) {
      fillArea(el, text);
      placeCaret(el, at);
    }
    return text;
  };

  // The caret of the area, kept while the focus moves on (to the dictation button).
  const lastCaret = useRef<number | null>(null);
  useEffect(() => {
    const track = () => {
      const el = area.current;
      const node = document.getSelection()?.focusNode;
      if (el && node && el.contains(node) && !dictation.isRecording()) lastCaret.current = caretOffset(el);
    };
    document.addEventListener('selectionchange', track);
    return () => document.removeEventListener('selectionchange', track);
  }, []);

  const begin = () => {
    const el = area.current;
    const node = document.getSelection()?.focusNode;
    caret.current = el && node && el.contains(node) ? caretOffset(el) : (lastCaret.current ?? valueRef.current.length);
    void dictation.start();
  };

  const stopIfRecording = () =>
    dictation.isRecording() ? finish() : Promise.resolve(area.current ? areaText(area.current) : valueRef.current);

  return { area, caret, view: dictation.view, begin, finish, stopIfRecording };
}

export function DictationEditor({
  value,
  onChange,
  onError = () => {},
  placeholder = 'Text eingeben...',
  minHeight = 200,
  hideDictation = false,
  ref,
}: DictationEditorProps) {
  const { area, caret, view, begin, finish, stopIfRecording } = useDictationArea(value, onChange, onError);
  const { recording, confirmed, loading, speaking, transcribing } = view;

  useImperativeHandle(ref, () => ({ stopIfRecording }));

  const count = recording ? mergeDictation(value, caret.current, confirmed).text.length : value.length;

  return (
    <Box className="dictation-editor" style={{ minHeight }}>
      <Box className="dictation-frame" style={{ minHeight }}>
        <div
          ref={area}
          className="dictation-area"
          data-recording={recording || undefined}
          contentEditable={!recording}
          suppressContentEditableWarning
          role="textbox"
          aria-multiline="true"
          aria-label={placeholder}
          tabIndex={0}
          style={{ minHeight }}
          onInput={(e) => onChange(areaText(e.currentTarget))}
          onPaste={(e) => {
            // Only text goes in: pasted markup would otherwise become part of the area.
            e.preventDefault();
            document.execCommand('insertText', false, e.clipboardData.getData('text/plain'));
          }}
        />
        {!recording && value === '' && (
          <div className="dictation-placeholder" aria-hidden>
            {placeholder}
          </div>
        )}
      </Box>
      <Group justify="space-between" mt={6}>
        <Text size="xs" c="dimmed">
          Zeichen: {count}
        </Text>
        {recording && <DictationStatus speaking={speaking} transcribing={transcribing} />}
      </Group>
      {!hideDictation && (
        <Button
          fullWidth
          mt="xs"
          color={recording ? 'red' : 'blue'}
          leftSection={recording ? <IconPlayerStop size={16} /> : <IconMicrophone size={16} />}
          loading={loading}
          disabled={loading}
          onClick={() => (recording ? void finish() : begin())}
        >
          {loading ? 'Wird geladen...' : recording ? 'Diktieren beenden' : 'Diktieren'}
        </Button>
      )}
    </Box>
  );
}

function DictationStatus({ speaking, transcribing }: { speaking: boolean; transcribing: boolean }) {
  if (transcribing)
    return (
      <Text size="xs" c="orange">
        <span className="dictation-pulse">⏳</span> Verarbeite...
      </Text>
    );
  if (speaking)
    return (
      <Text size="xs" c="blue">
        <span className="dictation-speaking">●</span> Spricht...
      </Text>
    );
  return (
    <Text size="xs" c="blue">
      <span className="dictation-waiting">○</span> Warte auf Sprache...
    </Text>
  );
}
