import { afterPaint } from '../lib/afterPaint';

// Work for the time an unlock waits for the host to derive the key (the first screen's
// rehearsal, set by the router once that screen's code is here). The password is typed
// then, so nothing the page does meanwhile holds back a key.
let work: (() => void) | undefined;

export function setWhileUnlocking(next: (() => void) | undefined) {
  work = next;
}

/**
 * Runs the work once, after the frame that shows the unlock under way, while `unlocking`
 * is still pending: an answer that came sooner is never held back by it.
 */
export function whileUnlocking(unlocking: Promise<unknown>) {
  const run = work;
  if (!run) return;
  let pending = true;
  const settled = () => void (pending = false);
  unlocking.then(settled, settled);
  afterPaint(() => {
    if (!pending) return;
    work = undefined;
    run();
  });
}
