// The dictation editor: merging the final text at the caret, the area's lines
// and caret offsets, and the dictation state machine against a fake host bridge.
import { MantineProvider } from '@mantine/core';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { createRef } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { DictationEditor, type DictationEditorHandle } from '../src/components/DictationEditor';
import { areaText, caretOffset, fillArea, liveParts, mergeDictation, placeCaret } from '../src/lib/dictationText';
import { installFakeBridge } from './fakeBridge';

describe('merging the final dictation text at the caret', () => {
  // [text, caret, result, merged, caret afterwards]
  const cases: [string, number | null, string, string, number][] = [
    ['Befund:', 7, 'unauffällig', 'Befund: unauffällig', 19],
    ['ab', 1, 'mitten', 'a mitten b', 9],
    ['Zeile\n', 6, 'neu', 'Zeile\nneu', 9],
    ['Ende ', null, 'Satz', 'Ende Satz', 9],
    ['', null, 'Erster Satz', 'Erster Satz', 11],
    ['davor\ndanach', 6, 'Mitte', 'davor\nMitte danach', 12],
    ['Text', 2, '', 'Text', 2],
    ['Text', 99, 'mehr', 'Text mehr', 9],
  ];
  it.each(cases)('%j at %s with %j', (text, caret, result, merged, at) => {
    expect(mergeDictation(text, caret, result)).toEqual({ text: merged, caret: at });
  });

  it('shows confirmed and pending words live, joined by the same rule', () => {
    expect(liveParts('Befund:', 7, 'unauffällig', 'und')).toEqual({ head: 'Befund: unauffällig', pending: ' und', tail: '' });
    expect(liveParts('ab', 1, '', 'x')).toEqual({ head: 'a', pending: ' x', tail: ' b' });
    expect(liveParts('ab', 1, '', '')).toEqual({ head: 'a', pending: '', tail: 'b' });
    expect(liveParts('a\n', 2, 'neu', '')).toEqual({ head: 'a\nneu', pending: '', tail: '' });
  });
});

describe('the area: one block per line, caret offsets', () => {
  const area = (html?: string) => {
    const el = document.createElement('div');
    document.body.replaceChildren(el);
    if (html !== undefined) el.innerHTML = html;
    return el;
  };

  it.each(['', 'eins', 'eins\n\ndrei', '\n', 'a\n', '\nb', 'a\n\n\n'])('%j survives the round trip', (text) => {
    const el = area();
    fillArea(el, text);
    expect(areaText(el)).toBe(text);
  });

  it('writes an empty line as a block with one line break and shows markup literally', () => {
    const el = area();
    fillArea(el, 'a\n\n<b>fett</b> & co');
    expect(el.innerHTML).toBe('<div>a</div><div><br></div><div>&lt;b&gt;fett&lt;/b&gt; &amp; co</div>');
    expect(el.querySelector('b')).toBeNull();
  });

  it('reads the shapes an editing browser leaves behind', () => {
    expect(areaText(area('abc<div>def</div><div><br></div>'))).toBe('abc\ndef\n');
    expect(areaText(area('<div>abc<br></div><div>x<br>y</div>'))).toBe('abc\nx\ny');
    expect(areaText(area('<div><div>a</div><div>b</div></div>'))).toBe('a\nb');
  });

  it('places and reads the caret at every offset across line blocks', () => {
    const el = area();
    const text = 'eins\n\ndrei\nx';
    fillArea(el, text);
    for (let offset = 0; offset <= text.length; offset++) {
      placeCaret(el, offset);
      expect(caretOffset(el), `offset ${offset}`).toBe(offset);
    }
    // An offset at an empty line lands at the start of that line's block.
    placeCaret(el, 5);
    const sel = document.getSelection()!;
    expect([sel.focusNode, sel.focusOffset]).toEqual([el.children[1], 0]);
  });

  it('counts the whole text when the selection is elsewhere', () => {
    const el = area('<div>eins</div><div>zwei</div>');
    document.getSelection()!.removeAllRanges();
    expect(caretOffset(el)).toBe(9);
    const sel = document.getSelection()!;
    sel.collapse(el.children[1].firstChild, 2);
    expect(caretOffset(el)).toBe(7);
  });
});

describe('the editor and its dictation', () => {
  let bridge: ReturnType<typeof installFakeBridge>;
  let stopReply: () => unknown;
  let startReply: () => unknown;

  beforeEach(() => {
    stopReply = () => ({ confirmed: '', pending: '' });
    startReply = () => null;
    bridge = installFakeBridge((cmd) => {
      if (cmd === 'start_dictation') return startReply();
      if (cmd === 'stop_dictation') return stopReply();
      if (cmd === 'plugin:event|listen') return 7;
      return null;
    });
  });
  afterEach(() => {
    cleanup();
    bridge.uninstall();
  });

  function editor(value: string, props: Partial<Parameters<typeof DictationEditor>[0]> = {}) {
    const onChange = vi.fn();
    const onError = vi.fn();
    const ref = createRef<DictationEditorHandle>();
    const utils = render(
      <MantineProvider>
        <DictationEditor value={value} onChange={onChange} onError={onError} ref={ref} {...props} />
      </MantineProvider>,
    );
    const textbox = screen.getByRole('textbox');
    return { ...utils, onChange, onError, ref, textbox };
  }
  const events = ['transcription-update', 'dictation-status', 'transcription-error'];
  const listening = () => events.map((e) => bridge.listening(e));

  it('edits as plain text: the placeholder, the count and every input handed on', () => {
    const { textbox, onChange } = editor('', { hideDictation: true });
    screen.getByText('Text eingeben...');
    screen.getByText('Zeichen: 0');
    expect(screen.queryByRole('button')).toBeNull();
    textbox.innerHTML = '<div>Hallo</div><div><br></div><div>Welt</div>';
    fireEvent.input(textbox);
    expect(onChange).toHaveBeenLastCalledWith('Hallo\n\nWelt');
  });

  it('with the button hidden never touches the dictation', async () => {
    const { ref } = editor('Notiz', { hideDictation: true });
    await expect(ref.current!.stopIfRecording()).resolves.toBe('Notiz');
    cleanup();
    expect(bridge.calls).toEqual([]);
  });

  it('runs a dictation: start, live pending text, stop with the final merge', async () => {
    const { textbox, onChange, rerender } = editor('Befund:');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Diktieren' })));
    expect(bridge.commands()).toEqual(['plugin:event|listen', 'plugin:event|listen', 'plugin:event|listen', 'start_dictation']);
    expect(listening()).toEqual([1, 1, 1]);
    screen.getByText('Warte auf Sprache...');
    expect(textbox.getAttribute('contenteditable')).toBe('false');

    act(() => bridge.emit('dictation-status', { is_speaking: true, is_transcribing: false }));
    screen.getByText('Spricht...');
    act(() => bridge.emit('dictation-status', { is_speaking: false, is_transcribing: true }));
    screen.getByText('Verarbeite...');
    act(() => bridge.emit('transcription-update', { confirmed: 'unauffällig', pending: 'und' }));
    expect(textbox.textContent).toBe('Befund: unauffällig und');
    expect(textbox.querySelector('.dictation-pending')?.textContent).toBe(' und');
    screen.getByText('Zeichen: 19');

    stopReply = () => ({ confirmed: 'unauffällig und stabil', pending: '' });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Diktieren beenden' })));
    expect(onChange).toHaveBeenLastCalledWith('Befund: unauffällig und stabil');
    expect(listening()).toEqual([0, 0, 0]);
    expect(bridge.commands().filter((c) => c === 'plugin:event|unlisten')).toHaveLength(3);
    rerender(
      <MantineProvider>
        <DictationEditor value="Befund: unauffällig und stabil" onChange={onChange} />
      </MantineProvider>,
    );
    expect(areaText(textbox)).toBe('Befund: unauffällig und stabil');
    expect(caretOffset(textbox)).toBe(30);
    screen.getByRole('button', { name: 'Diktieren' });
  });

  it('stopIfRecording ends a running dictation and resolves with the merged text', async () => {
    const { textbox, ref, onChange } = editor('ab');
    placeCaret(textbox, 1);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Diktieren' })));
    stopReply = () => ({ confirmed: 'X', pending: '' });
    let text = '';
    await act(async () => {
      text = await ref.current!.stopIfRecording();
    });
    expect(text).toBe('a X b');
    expect(onChange).toHaveBeenLastCalledWith('a X b');
  });

  it('an error event ends the dictation and goes to onError', async () => {
    const { onError } = editor('Text');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Diktieren' })));
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    await act(async () => bridge.emit('transcription-error', { message: 'Kein Eingabegerät gefunden' }));
    expect(consoleError).toHaveBeenCalledWith('Transkriptionsfehler:', 'Kein Eingabegerät gefunden');
    consoleError.mockRestore();
    expect(onError).toHaveBeenCalledWith('Kein Eingabegerät gefunden', 'Transkription');
    expect(listening()).toEqual([0, 0, 0]);
    screen.getByRole('button', { name: 'Diktieren' });
    expect(screen.getByRole('textbox').textContent).toBe('Text');
  });

  it('failures of start and stop are reported with their context', async () => {
    startReply = () => {
      throw 'Diktat läuft bereits';
    };
    const { onError, onChange } = editor('Text');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Diktieren' })));
    expect(onError).toHaveBeenCalledWith('Diktat läuft bereits', 'Starten der Diktierung');
    expect(listening()).toEqual([0, 0, 0]);

    startReply = () => null;
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Diktieren' })));
    stopReply = () => {
      throw { type: 'Internal', details: 'x' };
    };
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Diktieren beenden' })));
    expect(onError).toHaveBeenLastCalledWith({ type: 'Internal', details: 'x' }, 'Stoppen der Diktierung');
    expect(onChange).not.toHaveBeenCalled();
  });

  it('leaving the editor while recording stops the dictation', async () => {
    const { unmount } = editor('Text');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Diktieren' })));
    await act(async () => unmount());
    expect(bridge.commands()).toContain('stop_dictation');
    expect(listening()).toEqual([0, 0, 0]);
  });
});
