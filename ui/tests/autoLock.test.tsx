import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { notificationsStore } from '@mantine/notifications';

import { LOCK_FAILED_ID } from '../src/gate/lockDatabase';
import { AUTO_LOCK_NOTICE_ID, useAutoLock } from '../src/gate/useAutoLock';
import { useKeptState } from '../src/lib/form';
import { lockDatabase, securedWorkNotice } from '../src/gate/lockDatabase';
import { forgetKeptEdits, peekKept, useUnsavedWork } from '../src/state/unsavedWork';
import { useAppStore } from '../src/state/appStore';
import { installFakeBridge } from './fakeBridge';

const MINUTE = 60_000;

describe('automatic lock settings', () => {
  let bridge: ReturnType<typeof installFakeBridge>;
  const locks = () => bridge.calls.filter(([cmd]) => cmd === 'lock_database').length;

  beforeEach(() => {
    vi.useFakeTimers();
    bridge = installFakeBridge();
    useAppStore.setState({ isDatabaseUnlocked: true, autoLockEnabled: true, autoLockMinutes: 5 });
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    bridge.uninstall();
  });

  it('switching it off removes the timer at once; switching it on starts a full period', async () => {
    renderHook(useAutoLock);
    await act(async () => vi.advanceTimersByTime(4 * MINUTE));
    act(() => useAppStore.getState().setAutoLockEnabled(false));
    await act(async () => vi.advanceTimersByTime(60 * MINUTE));
    expect(locks()).toBe(0);
    act(() => useAppStore.getState().setAutoLockEnabled(true));
    await act(async () => vi.advanceTimersByTime(5 * MINUTE - 1));
    expect(locks()).toBe(0);
    await act(async () => vi.advanceTimersByTime(1));
    expect(locks()).toBe(1);
    expect(useAppStore.getState().isDatabaseUnlocked).toBe(false);
  });

  it('a new period length applies with a full period; input is counted at most once a second', async () => {
    renderHook(useAutoLock);
    await act(async () => vi.advanceTimersByTime(4 * MINUTE));
    act(() => useAppStore.getState().setAutoLockMinutes(10));
    await act(async () => vi.advanceTimersByTime(9 * MINUTE));
    expect(locks()).toBe(0);
    // A burst of input restarts the period once, one second after its first event.
    for (let i = 0; i < 5; i++) window.dispatchEvent(new Event('mousemove'));
    await act(async () => vi.advanceTimersByTime(10 * MINUTE + 999));
    expect(locks()).toBe(0);
    await act(async () => vi.advanceTimersByTime(1));
    expect(locks()).toBe(1);
  });

  it('a failed lock keeps the interface open and the next input starts a new period', async () => {
    bridge.uninstall();
    bridge = installFakeBridge((cmd) => {
      if (cmd === 'lock_database') throw { type: 'DatabaseLockFailed' };
      return null;
    });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    renderHook(useAutoLock);
    await act(async () => vi.advanceTimersByTime(5 * MINUTE));
    expect(locks()).toBe(1);
    expect(error).toHaveBeenCalledWith('Failed to lock database:', { type: 'DatabaseLockFailed' });
    expect(useAppStore.getState().isDatabaseUnlocked).toBe(true);
    // The user is told, in German, that the records are still open.
    const notice = () => notificationsStore.getState().notifications.filter((n) => n.id === LOCK_FAILED_ID);
    expect(notice().map((n) => n.message)).toEqual(['Die Datenbank konnte nicht gesperrt werden.']);
    await act(async () => vi.advanceTimersByTime(30 * MINUTE));
    expect(locks()).toBe(1);
    window.dispatchEvent(new KeyboardEvent('keydown'));
    await act(async () => vi.advanceTimersByTime(5 * MINUTE + 1000));
    expect(locks()).toBe(2);
    expect(notice()).toHaveLength(1); // the second failure replaces the first notice
    error.mockRestore();
  });

  it('a notice shows a minute before the lock and input takes it away', async () => {
    const shown = () => notificationsStore.getState().notifications.some((n) => n.id === AUTO_LOCK_NOTICE_ID);
    renderHook(useAutoLock);
    await act(async () => vi.advanceTimersByTime(4 * MINUTE - 1));
    expect(shown()).toBe(false);
    await act(async () => vi.advanceTimersByTime(1));
    expect(shown()).toBe(true);
    window.dispatchEvent(new KeyboardEvent('keydown'));
    await act(async () => vi.advanceTimersByTime(1000));
    expect(shown()).toBe(false);
    await act(async () => vi.advanceTimersByTime(5 * MINUTE));
    expect(locks()).toBe(1);
    expect(shown()).toBe(false);
  });

  it('open edits are kept, never saved, before the database locks, and nothing of them stays shown', async () => {
    const order: string[] = [];
    bridge.uninstall();
    bridge = installFakeBridge((cmd) => {
      order.push(cmd);
      return null;
    });
    const typed = renderHook(() => useUnsavedWork('typed', 'Sitzungsdokumentation', () => ({ keep: () => 'Ida S' })));
    // A dictation that ends first: its text is part of what is kept.
    const dictated = renderHook(() =>
      useUnsavedWork('dictated', 'Neues Dokument', () => ({ keep: () => Promise.resolve('halb getippt, diktiert') })),
    );
    const failing = renderHook(() =>
      useUnsavedWork('failing', 'Praxisstammdaten', () => ({ keep: () => Promise.reject(new Error('no microphone')) })),
    );
    const clean = renderHook(() => useUnsavedWork('clean', 'Neuer Patient', () => null));
    renderHook(useAutoLock);
    await act(async () => vi.advanceTimersByTime(5 * MINUTE));
    expect(order).toEqual(['lock_database']);
    expect(useAppStore.getState().isDatabaseUnlocked).toBe(false);
    expect(notificationsStore.getState().notifications).toEqual([]);
    for (const r of [typed, dictated, failing, clean]) r.unmount();
    expect([peekKept('typed'), peekKept('dictated'), peekKept('failing'), peekKept('clean')]).toEqual([
      'Ida S',
      'halb getippt, diktiert',
      undefined,
      undefined,
    ]);
    expect(JSON.stringify({ ...localStorage, ...sessionStorage })).not.toContain('getippt');
  });

  it('typed input in a form state comes back after the lock; what the screen proposes does not replace it', async () => {
    forgetKeptEdits();
    const form = () => useKeptState({ key: 'neu', label: 'Neuer Patient' }, { name: '' });
    const context = () => useKeptState({ key: 'offen' }, false);
    const typed = renderHook(form);
    const untouched = renderHook(() => useKeptState({ key: 'leer', label: 'Neue Therapie' }, { name: '' }));
    const open = renderHook(context);
    act(() => typed.result.current[1]({ name: 'Özlem' }));
    act(() => open.result.current[1](true));
    await act(() => lockDatabase());
    for (const r of [typed, untouched, open]) r.unmount();
    expect(JSON.stringify({ ...localStorage, ...sessionStorage })).not.toContain('Özlem');

    const again = renderHook(form);
    expect(again.result.current[0]).toEqual({ name: 'Özlem' });
    act(() => again.result.current[2].propose({ name: 'aus der Datenbank' }));
    expect(again.result.current[0]).toEqual({ name: 'Özlem' });
    expect(renderHook(context).result.current[0]).toBe(true);
    expect(renderHook(() => useKeptState({ key: 'leer', label: 'Neue Therapie' }, { name: '' })).result.current[0]).toEqual({ name: '' });
    // Once reset it is no longer unsaved input.
    act(() => again.result.current[2].reset({ name: '' }));
    useAppStore.setState({ isDatabaseUnlocked: true });
    await act(() => lockDatabase());
    again.unmount();
    expect(peekKept('neu')).toBeUndefined();
  });

  it('the notice after unlocking names every form open again, unsaved', () => {
    expect(securedWorkNotice({ kept: ['Patient bearbeiten: Name', 'Neuer Termin'] })).toEqual({
      title: 'Änderungen wiederhergestellt',
      message: 'Wieder geöffnet, noch nicht gespeichert: „Patient bearbeiten: Name“, „Neuer Termin“. Bitte speichern Sie sie.',
    });
  });
});
