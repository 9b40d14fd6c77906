import { createNotificationsStore } from '@mantine/notifications';
import { QueryClient } from '@tanstack/react-query';
import type { ComponentType } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { MemoryRouter, Route, Routes } from 'react-router';

import { withoutHost } from './api/transport';
import type { IsoDate } from './api/types';
import { AppProviders } from './AppProviders';
import { UNLOCKED_NOTICE } from './gate/useDatabaseDialog';
import { todayIso } from './lib/format';
import { notifySuccess } from './lib/notify';
import { styleNonce } from './lib/styleNonce';

/*
 * The first screen after an unlock is the shell and the dashboard, and the first time
 * they render the engine does everything once: it compiles their code, matches their
 * style rules, looks up and shapes their fonts. While the host derives the key of an
 * unlock the page only waits, so they render there once with made-up answers, in the
 * page's own providers, in a place of the document nothing shows (hidden, inert, hidden
 * from assistive technology), are laid out and removed again, all within one task: no
 * frame and no other script ever sees them, and the host is not asked anything. The real
 * screen then renders warm. It never runs while the password is typed: as one long task
 * it would hold back the keys' dots.
 */

export interface FirstScreen {
  Layout: ComponentType;
  Screen: ComponentType;
  /** Made-up answers to every read the screen makes. */
  seed: (client: QueryClient, today: IsoDate) => void;
}

/** Not rendered (once per page, never once the store is open), rendered, or failed with `error`. */
export type Rehearsal = { rendered: false } | { rendered: true; error?: unknown };

let rehearsed = false;

/** Renders `screen` once out of sight (see above). */
export function rehearseFirstScreen(screen: FirstScreen, isOpen: () => boolean): Rehearsal {
  if (rehearsed || isOpen()) return { rendered: false };
  rehearsed = true;
  const client = new QueryClient({ defaultOptions: { queries: { staleTime: Infinity, gcTime: Infinity, retry: false } } });
  screen.seed(client, todayIso());
  const place = document.createElement('div');
  place.setAttribute('aria-hidden', 'true');
  place.inert = true;
  // Laid out as the window is (the same breakpoints and line breaks), painted never.
  place.style.cssText = 'position:fixed;inset:0;visibility:hidden;pointer-events:none;contain:strict;z-index:-1';
  document.body.appendChild(place);
  // The unlock's notice, which mounts just before the screen, in notices of the rehearsal's own.
  const notices = createNotificationsStore();
  notifySuccess(UNLOCKED_NOTICE.title, UNLOCKED_NOTICE.message, undefined, notices);
  let failure: { error: unknown } | undefined;
  const failed = (error: unknown) => void (failure ??= { error });
  const root = createRoot(place, { onUncaughtError: failed, onCaughtError: failed });
  const { Layout, Screen } = screen;
  try {
    // The host is out of reach only while withoutHost's callback runs. That holds the whole
    // rehearsal because it is synchronous: flushSync renders, commits and runs the effects
    // before it returns, and the root is unmounted (its effects cleaned up, timers and
    // subscriptions with them) before the callback ends. Nothing here may await.
    withoutHost(() => {
      try {
        flushSync(() =>
          root.render(
            <AppProviders queryClient={client} styleNonce={styleNonce()} apart={{ place, notices }}>
              <MemoryRouter>
                <Routes>
                  <Route path="/" element={<Layout />}>
                    <Route index element={<Screen />} />
                  </Route>
                </Routes>
              </MemoryRouter>
            </AppProviders>,
          ),
        );
        void place.offsetHeight; // style and layout, with the fonts its text needs
      } finally {
        root.unmount();
      }
    });
  } catch (error) {
    failed(error);
  } finally {
    place.remove();
    client.clear();
  }
  return failure ? { rendered: true, error: failure.error } : { rendered: true };
}

/** For tests: a page may rehearse again. */
export function resetRehearsal() {
  rehearsed = false;
}
