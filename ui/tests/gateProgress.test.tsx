// The dialog's submit buttons: a call is one at a time at once, and its spinner shows
// only once the call has run for a moment.
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { PROGRESS_DELAY_MS, useBusy } from '../src/gate/useDatabaseDialog';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function started() {
  const { result } = renderHook(useBusy);
  let finish!: (failure?: Error) => void;
  const work = () => new Promise<void>((resolve, reject) => (finish = (failure) => (failure ? reject(failure) : resolve())));
  let call!: Promise<void>;
  act(() => {
    call = result.current.whileBusy(work);
  });
  return { result, finish, call };
}

describe('busy and progress of the dialog calls', () => {
  it('is busy at once and shows progress only after the delay, until the call ends', async () => {
    const { result, finish, call } = started();
    expect(result.current).toMatchObject({ busy: true, progress: false });
    act(() => vi.advanceTimersByTime(PROGRESS_DELAY_MS - 1));
    expect(result.current.progress).toBe(false);
    act(() => vi.advanceTimersByTime(1));
    expect(result.current.progress).toBe(true);
    await act(async () => {
      finish();
      await call;
    });
    expect(result.current).toMatchObject({ busy: false, progress: false });
  });

  it('shows no progress for a call that fails within the delay, nor at once for the next call', async () => {
    const { result, finish, call } = started();
    await act(async () => {
      finish(new Error('Falsches Passwort'));
      await call;
    });
    act(() => vi.advanceTimersByTime(PROGRESS_DELAY_MS * 2));
    expect(result.current).toMatchObject({ busy: false, progress: false });
    act(() => void result.current.whileBusy(() => new Promise<void>(() => {})));
    expect(result.current).toMatchObject({ busy: true, progress: false });
  });
});
