// A change is sent once, however often its button is clicked or Enter is
// pressed: while a call with the same arguments is under way, a repeat of it is
// dropped, and the hook counts as busy from the first click on (not only once
// the cache has re-rendered), so every button that shows `isPending` is busy at
// once. Calls with other arguments (another row of a list) still go out.
import { useMutation, type UseMutationOptions, type UseMutationResult } from '@tanstack/react-query';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

export interface ChangeCallbacks<R, V> {
  onSuccess?: (result: R, variables: V) => unknown;
  onError?: (error: unknown, variables: V) => unknown;
  onSettled?: (result: R | undefined, error: unknown, variables: V) => unknown;
}

export type OneAtATime<R, V> = Omit<UseMutationResult<R, unknown, V>, 'mutate' | 'mutateAsync'> & {
  /**
   * Sends the change unless the same one is under way; the callbacks run for a
   * call that was sent, and the promise then tells whether it succeeded (a
   * dropped repeat's never settles).
   */
  mutate: (variables: V, callbacks?: ChangeCallbacks<R, V>) => Promise<boolean>;
  /** The change's promise; a repeat while the same change is under way never settles. */
  mutateAsync: (variables: V) => Promise<R>;
};

// A dropped repeat: the first call reports the outcome, the repeat reports nothing.
const DROPPED = new Promise<never>(() => {});

export const callKey = (variables: unknown): string => JSON.stringify(variables ?? null);

export function useOneAtATime<R, V>(mutation: UseMutationResult<R, unknown, V>): OneAtATime<R, V> {
  const underWay = useRef(new Set<string>());
  const answered = useRef<string[]>([]);
  const [count, setCount] = useState(0);
  const { mutateAsync: send } = mutation;

  // A change answered stays blocked until the page has drawn what its answer
  // did (a create navigates away): an Enter between the answer and that drawing
  // would otherwise send it again.
  useEffect(() => {
    for (const key of answered.current) underWay.current.delete(key);
    answered.current = [];
  });

  const mutateAsync = useCallback(
    (variables: V): Promise<R> => {
      const key = callKey(variables);
      if (underWay.current.has(key)) return DROPPED;
      underWay.current.add(key);
      setCount((n) => n + 1);
      return send(variables).finally(() => {
        answered.current.push(key);
        setCount((n) => n - 1);
      });
    },
    [send],
  );

  const mutate = useCallback(
    (variables: V, callbacks?: ChangeCallbacks<R, V>): Promise<boolean> => {
      const call = mutateAsync(variables);
      if (call === DROPPED) return DROPPED;
      return call.then(
        (result) => {
          callbacks?.onSuccess?.(result, variables);
          callbacks?.onSettled?.(result, undefined, variables);
          return true;
        },
        (error: unknown) => {
          callbacks?.onError?.(error, variables);
          callbacks?.onSettled?.(undefined, error, variables);
          return false;
        },
      );
    },
    [mutateAsync],
  );

  return useMemo(
    () => ({ ...mutation, isPending: count > 0 || mutation.isPending, mutate, mutateAsync }),
    [mutation, count, mutate, mutateAsync],
  );
}

/** `useMutation` with one call at a time, for changes that need no cache invalidation. */
export function useOneChange<R, V = void>(options: UseMutationOptions<R, unknown, V>): OneAtATime<R, V> {
  return useOneAtATime(useMutation<R, unknown, V>(options));
}

/**
 * One run at a time of an action made of several calls (an appointment and then
 * its session): repeats while it runs are dropped, and `busy` holds from the
 * first click to the last answer.
 */
export function useSingleFlight<A extends unknown[], R>(action: (...args: A) => Promise<R>) {
  const running = useRef(false);
  const [busy, setBusy] = useState(false);
  const latest = useRef(action);
  latest.current = action;
  const run = useCallback((...args: A): Promise<R> => {
    if (running.current) return DROPPED;
    running.current = true;
    setBusy(true);
    return latest.current(...args).finally(() => {
      running.current = false;
      setBusy(false);
    });
  }, []);
  return { run, busy };
}
