import { useEffect, useState } from 'react';

// Work that the screen just rendered need not wait for: it runs once the browser has
// painted that screen, so the screen's own layout is done and the work lays out only
// itself. A page that paints no frames (a hidden window) runs it after FALLBACK_MS.
const FALLBACK_MS = 250;
// How long work that nothing shows may wait for the page to fall idle.
const IDLE_WAIT_MS = 1000;

export function afterPaint(work: () => void): () => void {
  let pending = true;
  const run = () => {
    if (!pending) return;
    pending = false;
    clearTimeout(fallback);
    cancelAnimationFrame(frame);
    work();
  };
  // The frame callback runs before that frame's paint; the task it posts, after it.
  const frame = requestAnimationFrame(() => setTimeout(run, 0));
  const fallback = setTimeout(run, FALLBACK_MS);
  return () => {
    pending = false;
    clearTimeout(fallback);
    cancelAnimationFrame(frame);
  };
}

/** Runs `work` once the browser has painted and then fallen idle (where it tells; else right after the paint). */
export function whenIdleAfterPaint(work: () => void): () => void {
  let idle: number | undefined;
  const cancelPaint = afterPaint(() => {
    if (typeof requestIdleCallback === 'function') idle = requestIdleCallback(work, { timeout: IDLE_WAIT_MS });
    else work();
  });
  return () => {
    cancelPaint();
    if (idle !== undefined) cancelIdleCallback(idle);
  };
}

/**
 * False in the render that mounts the component, true once the page has painted and
 * then fallen idle: for parts that show nothing until they are used, so that they do
 * not delay the first screen or the answers of its reads.
 */
export function useMountedWhenIdle(): boolean {
  const [ready, setReady] = useState(false);
  useEffect(() => whenIdleAfterPaint(() => setReady(true)), []);
  return ready;
}
