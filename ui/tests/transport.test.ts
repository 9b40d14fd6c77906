import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { invokeCommand, listen, resetTransport } from '../src/api/transport';

type Handler = (e: { event: string; payload: unknown }) => void;

// A stand-in for the bridge the window injects, recording what the page sends.
function fakeBridge(answer: (cmd: string, args: unknown) => Promise<unknown>) {
  const listeners = new Map<string, Set<Handler>>();
  const calls: Array<[string, unknown]> = [];
  window.__VELMORAN__ = {
    invoke: (cmd, args) => {
      calls.push([cmd, args]);
      return answer(cmd, args);
    },
    listen: (event, cb) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(cb as Handler);
      return () => listeners.get(event)!.delete(cb as Handler);
    },
  };
  const emit = (event: string, payload: unknown) => listeners.get(event)?.forEach((cb) => cb({ event, payload }));
  return { calls, emit };
}

describe('invokeCommand over the bridge', () => {
  beforeEach(() => resetTransport());
  afterEach(() => {
    delete window.__VELMORAN__;
    resetTransport();
  });

  it('sends the name and JSON arguments, leaving undefined members out', async () => {
    const bridge = fakeBridge(async () => 7);
    await expect(invokeCommand('get_unbilled_sitzungen', { patientId: null, backupDir: undefined })).resolves.toBe(7);
    await invokeCommand('get_patients');
    expect(bridge.calls).toEqual([
      ['get_unbilled_sitzungen', { patientId: null }],
      ['get_patients', {}],
    ]);
  });

  it('rejects with the failure value as it is: an AppError object or a text', async () => {
    fakeBridge(async (cmd) => {
      throw cmd === 'get_patient' ? { type: 'NotFound', details: { entity: 'Patient', id: 3 } } : `Command ${cmd} not found`;
    });
    await expect(invokeCommand('get_patient', { id: 3 })).rejects.toEqual({
      type: 'NotFound',
      details: { entity: 'Patient', id: 3 },
    });
    await expect(invokeCommand('get_patientz')).rejects.toBe('Command get_patientz not found');
  });

  it('listens through plugin:event|listen and stops with plugin:event|unlisten', async () => {
    const bridge = fakeBridge(async (cmd) => (cmd === 'plugin:event|listen' ? 42 : null));
    const got: unknown[] = [];
    const unlisten = await listen('transcription-update', (e) => got.push(e.payload));
    bridge.emit('transcription-update', { text: 'a' });
    await unlisten();
    bridge.emit('transcription-update', { text: 'b' });
    expect(got).toEqual([{ text: 'a' }]);
    expect(bridge.calls).toEqual([
      ['plugin:event|listen', { event: 'transcription-update', target: { kind: 'Any' } }],
      ['plugin:event|unlisten', { event: 'transcription-update', eventId: 42 }],
    ]);
  });

  it('a refused listen leaves no local listener behind', async () => {
    const bridge = fakeBridge(async () => {
      throw 'Command plugin:event|listen not allowed by ACL';
    });
    const cb = vi.fn();
    await expect(listen('x', cb)).rejects.toBe('Command plugin:event|listen not allowed by ACL');
    bridge.emit('x', 1);
    expect(cb).not.toHaveBeenCalled();
  });
});

describe('invokeCommand over HTTP (the test server)', () => {
  beforeEach(() => resetTransport());
  afterEach(() => {
    vi.unstubAllGlobals();
    resetTransport();
  });

  it('posts {cmd, args} as JSON and unpacks the {ok, value} envelope', async () => {
    const fetchMock = vi.fn(async (_url: string, init: RequestInit) => {
      const { cmd } = JSON.parse(init.body as string) as { cmd: string };
      const body = cmd === 'plugin:app|version' ? { ok: true, value: '0.6.1' } : { ok: false, value: `Command ${cmd} not found` };
      return new Response(JSON.stringify(body), { status: 200 });
    });
    vi.stubGlobal('fetch', fetchMock);
    await expect(invokeCommand('plugin:app|version')).resolves.toBe('0.6.1');
    await expect(invokeCommand('get_patientz', { a: undefined })).rejects.toBe('Command get_patientz not found');
    expect(fetchMock.mock.calls[1][0]).toBe('/__velmoran/invoke');
    expect(fetchMock.mock.calls[1][1]).toMatchObject({
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: '{"cmd":"get_patientz","args":{}}',
    });
  });

  it('a refusal of the server itself rejects with its status', async () => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response('token required', { status: 401 })),
    );
    await expect(invokeCommand('plugin:app|version')).rejects.toBe('401 token required');
  });
});
