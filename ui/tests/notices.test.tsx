// The page's notices in its own providers: five at once, each counting down on its own, so a new
// outcome never waits behind older ones; a written file's notice stays longer.
import { notifications } from '@mantine/notifications';
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { AppProviders } from '../src/AppProviders';
import { createQueryClient } from '../src/api/queryClient';
import { notifyExported, notifySuccess } from '../src/lib/notify';

const shown = () =>
  [...document.querySelectorAll('.mantine-Notification-root')].map((n) => n.querySelector('.mantine-Notification-title')?.textContent);

describe('notices', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    render(
      <AppProviders queryClient={createQueryClient()}>
        <main />
      </AppProviders>,
    );
  });
  afterEach(() => {
    act(() => notifications.clean());
    cleanup();
    vi.useRealTimers();
  });
  // The time, then the moment the page takes to remove what closed (a transition of no length).
  const after = (ms: number) => {
    act(() => vi.advanceTimersByTime(ms));
    act(() => vi.advanceTimersByTime(50));
  };

  it('shows five at once and the sixth as soon as a place is free', () => {
    act(() => {
      for (let i = 1; i <= 6; i++) notifySuccess(`Meldung ${i}`, 'Gespeichert.');
    });
    expect(shown()).toEqual(['Meldung 1', 'Meldung 2', 'Meldung 3', 'Meldung 4', 'Meldung 5']);
    after(4000);
    expect(shown()).toEqual(['Meldung 6']);
  });

  it('closes each after its own time: a new one does not wait for the older, an export stays 8 s', () => {
    act(() => {
      notifySuccess('Alt', 'Gespeichert.');
      notifyExported('PDF exportiert', 'Gespeichert unter: /home/praxis/Dokumente/Velmoran/Rechnungen/Rechnung_2026-0001.pdf');
    });
    after(2950);
    act(() => notifySuccess('Passwort zurückgesetzt', 'Bitte melden Sie sich mit Ihrem neuen Passwort an.'));
    expect(shown()).toEqual(['Alt', 'PDF exportiert', 'Passwort zurückgesetzt']);
    after(1100);
    expect(shown()).toEqual(['PDF exportiert', 'Passwort zurückgesetzt']);
    after(2900);
    expect(shown()).toEqual(['PDF exportiert']);
    after(1000);
    expect(shown()).toEqual([]);
  });

  it('holds a notice while the pointer is over it, and only that one', () => {
    act(() => {
      notifySuccess('Gehalten', 'Gespeichert.');
      notifySuccess('Andere', 'Gespeichert.');
    });
    const held = document.querySelector('.mantine-Notification-root')!;
    act(() => void fireEvent.mouseEnter(held));
    after(6000);
    expect(shown()).toEqual(['Gehalten']);
    act(() => void fireEvent.mouseLeave(held));
    after(4100);
    expect(shown()).toEqual([]);
  });
});
