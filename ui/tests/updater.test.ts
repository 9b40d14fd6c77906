import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { downloadAndInstall, type DownloadEvent, type UpdateInfo } from '../src/api/updater';
import { resetTransport } from '../src/api/transport';

type Handler = (e: { event: string; payload: unknown }) => void;

const UPDATE: UpdateInfo = { rid: 3, currentVersion: '0.6.1', version: '0.6.2', date: null, body: null, rawJson: {} };

// A bridge whose download emits the given progress on the channel it is named.
function fakeHost(progress: DownloadEvent[], fail = false) {
  const listeners = new Map<string, Set<Handler>>();
  const calls: Array<[string, Record<string, unknown>]> = [];
  window.__VELMORAN__ = {
    invoke: async (cmd, args) => {
      const a = args as Record<string, unknown>;
      calls.push([cmd, a]);
      if (cmd === 'plugin:event|listen') return calls.length;
      if (cmd === 'plugin:updater|download_and_install') {
        for (const p of progress) listeners.get(a.onEvent as string)?.forEach((cb) => cb({ event: a.onEvent as string, payload: p }));
        if (fail) throw 'signature verification failed: the signature does not match the downloaded file';
      }
      return null;
    },
    listen: (event, cb) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(cb as Handler);
      return () => listeners.get(event)!.delete(cb as Handler);
    },
  };
  return calls;
}

describe('downloadAndInstall', () => {
  beforeEach(() => resetTransport());
  afterEach(() => {
    delete window.__VELMORAN__;
    resetTransport();
  });

  it('hands the progress of its own channel to the caller and stops listening after', async () => {
    const progress: DownloadEvent[] = [
      { event: 'Started', data: { contentLength: null } },
      { event: 'Progress', data: { chunkLength: 10 } },
      { event: 'Finished' },
    ];
    const calls = fakeHost(progress);
    const got: DownloadEvent[] = [];
    await downloadAndInstall(UPDATE, (e) => got.push(e));
    expect(got).toEqual(progress);
    const names = calls.map(([cmd]) => cmd);
    expect(names).toEqual(['plugin:event|listen', 'plugin:updater|download_and_install', 'plugin:event|unlisten']);
    const channel = calls[1][1].onEvent;
    expect(calls[0][1].event).toBe(channel);
    expect(calls[1][1].rid).toBe(3);
  });

  it('rejects with the host text and still stops listening', async () => {
    const calls = fakeHost([], true);
    await expect(downloadAndInstall(UPDATE, () => undefined)).rejects.toMatch(/^signature verification failed/);
    expect(calls.at(-1)?.[0]).toBe('plugin:event|unlisten');
  });
});
