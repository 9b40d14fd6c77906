import { useEffect, useRef } from 'react';
import { useBlocker } from 'react-router';

import { askDiscard } from '../components/askDiscard';
import { takeLeaveAllowance, unsavedForms } from '../state/unsavedWork';

/**
 * Leaving a screen that holds typed input asks first: a link, the sidebar, the quick search and
 * Back or Forward go on only after "Verwerfen"; a reload or closing the window asks through the browser's
 * (or the host's) own question. A screen that saved its input says so (`allowLeaving`) before it
 * moves on. It needs the page's router (a data router), so it is not part of the shell itself.
 */
export function LeaveGuard() {
  // Back and Forward also leave a form that the address's query opened (a letter's edit); the
  // screens' own changes of their query (a wizard's step) stay theirs.
  const blocker = useBlocker(
    ({ currentLocation, nextLocation, historyAction }) =>
      (currentLocation.pathname !== nextLocation.pathname || (historyAction === 'POP' && currentLocation.search !== nextLocation.search)) &&
      !takeLeaveAllowance() &&
      unsavedForms().length > 0,
  );
  const latest = useRef(blocker);
  latest.current = blocker;
  useEffect(() => {
    if (blocker.state !== 'blocked') return;
    void askDiscard(unsavedForms()).then((discard) => {
      const b = latest.current;
      if (b.state !== 'blocked') return;
      if (discard) b.proceed();
      else b.reset();
    });
  }, [blocker.state]);

  useEffect(() => {
    const onBeforeUnload = (e: BeforeUnloadEvent) => {
      if (unsavedForms().length === 0) return;
      e.preventDefault();
      // Older engines ask only when a text is set.
      e.returnValue = '';
    };
    window.addEventListener('beforeunload', onBeforeUnload);
    return () => window.removeEventListener('beforeunload', onBeforeUnload);
  }, []);
  return null;
}
