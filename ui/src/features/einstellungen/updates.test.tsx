// The updates tab against a stand-in host whose updater answers as the real one does.
import { MantineProvider } from '@mantine/core';
import { Notifications } from '@mantine/notifications';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { resetTransport, type EventCallback } from '../../api/transport';
import type { DownloadEvent } from '../../api/updater';
import { UpdatesTab } from './updates/UpdatesTab';

afterEach(() => {
  cleanup();
  delete window.__VELMORAN__;
  resetTransport();
  vi.restoreAllMocks();
});

const UPDATE = { rid: 7, currentVersion: '0.6.1', version: '0.6.2', date: null, body: 'Neu:\nSchneller', rawJson: {} };
const WAIT = { timeout: 10_000 };

// `install` decides what the download does: the events it sends, then how it ends.
function host(install: (send: (e: DownloadEvent) => void) => Promise<unknown>) {
  const listeners = new Map<string, EventCallback>();
  const calls: string[] = [];
  resetTransport();
  window.__VELMORAN__ = {
    invoke: async (cmd, args) => {
      calls.push(cmd);
      const a = args as { onEvent?: string };
      switch (cmd) {
        case 'plugin:app|version':
          return '0.6.1';
        case 'plugin:updater|check':
          return UPDATE;
        case 'plugin:updater|download_and_install':
          return install((payload) => listeners.get(a.onEvent ?? '')?.({ event: a.onEvent ?? '', payload }));
        default:
          return null;
      }
    },
    listen: (event, callback) => {
      listeners.set(event, callback);
      return () => listeners.delete(event);
    },
  };
  return calls;
}

const show = () =>
  render(
    <MantineProvider>
      <Notifications />
      <UpdatesTab />
    </MantineProvider>,
  );

describe('updates tab', () => {
  it('finds the update, installs it with progress and restarts the program', async () => {
    let finish: () => void = () => {};
    let send: (e: DownloadEvent) => void = () => {};
    const calls = host(async (s) => {
      send = s;
      await new Promise<void>((r) => (finish = r));
    });
    show();
    expect(await screen.findByText('0.6.1', undefined, WAIT)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Auf Updates prüfen' }));
    expect(await screen.findByText('Version 0.6.2 ist verfügbar!', undefined, WAIT)).toBeTruthy();
    expect(screen.getByText('Update verfügbar: Version 0.6.2')).toBeTruthy();
    expect(screen.getByTestId('release-notes').textContent).toBe('Neu:\nSchneller');

    fireEvent.click(screen.getByRole('button', { name: 'Jetzt installieren' }));
    await waitFor(() => expect(calls).toContain('plugin:updater|download_and_install'), WAIT);
    await waitFor(() => expect(calls).toContain('plugin:event|listen'), WAIT);
    send({ event: 'Started', data: { contentLength: 200 } });
    send({ event: 'Progress', data: { chunkLength: 50 } });
    expect(await screen.findByText('Herunterladen: 25%', undefined, WAIT)).toBeTruthy();
    send({ event: 'Finished' });
    finish();
    expect(await screen.findByText('Die Anwendung wird neu gestartet...', undefined, WAIT)).toBeTruthy();
    await waitFor(() => expect(calls).toContain('plugin:process|restart'), WAIT);
    expect(screen.getByText('Herunterladen: 100%')).toBeTruthy();
  }, 30_000);

  it('a failed installation shows its error and leaves the installing state', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const calls = host(async () => {
      throw 'signature verification failed';
    });
    show();
    fireEvent.click(screen.getByRole('button', { name: 'Auf Updates prüfen' }));
    await screen.findByText('Version 0.6.2 ist verfügbar!', undefined, WAIT);
    fireEvent.click(screen.getByRole('button', { name: 'Jetzt installieren' }));
    expect(await screen.findByText('Installation des Updates fehlgeschlagen.', undefined, WAIT)).toBeTruthy();
    await waitFor(() => expect(screen.getByRole('button', { name: 'Jetzt installieren' })).toHaveProperty('disabled', false));
    expect(screen.queryByText(/Herunterladen:/)).toBeNull();
    expect(calls).not.toContain('plugin:process|restart');
    expect(console.error).toHaveBeenCalledWith('Update installation failed:', 'signature verification failed');
  }, 30_000);
});
