import { MantineProvider, Notification } from '@mantine/core';
import { DatesProvider } from '@mantine/dates';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { ComponentType } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { MemoryRouter, Route, Routes } from 'react-router';

import { seedDashboard } from './api/queries';
import { withoutHost } from './api/transport';
import type { DashboardSummary, Rechnung, Termin } from './api/types';
import { UNLOCKED_NOTICE } from './gate/useDatabaseDialog';
import { todayIso } from './lib/format';
import { successLook } from './lib/notify';
import { styleNonce } from './lib/styleNonce';
import { cssVariablesResolver, theme } from './theme';

/*
 * The first screen after an unlock is the shell and the dashboard, and the first time
 * they render the engine does everything once: it compiles their code, matches their
 * style rules, looks up and shapes their fonts. While the password is asked the page
 * idles, so they render there once with made-up answers, in a place of the document
 * nothing shows (hidden, inert, hidden from assistive technology), are laid out and
 * removed again, all within one task: no frame and no other script ever sees them, and
 * the host is not asked anything. The real screen then renders warm.
 */

export interface FirstScreen {
  Layout: ComponentType;
  Screen: ComponentType;
}

function standInAnswers(today: string) {
  const rechnung = (id: number, status: string): Rechnung => ({
    id,
    patientId: 1,
    patientName: 'Muster, Erika',
    rechnungsnummer: `R-0000-${id}`,
    rechnungsdatum: today,
    status,
    zahlungsdatum: null,
    notizen: null,
    diagnoseText: null,
    storniertRechnungId: null,
  });
  const termin = (id: number, uhrzeit: string, notiz: string | null): Termin => ({
    id,
    datum: today,
    uhrzeit,
    dauer: 50,
    notiz,
    absage: null,
  });
  const summary: DashboardSummary = {
    patientenCount: 1,
    laufendeTherapienCount: 1,
    therapienNaheLimit: [
      {
        id: 1,
        patientId: 1,
        patientName: 'Muster, Erika',
        startDatum: today,
        endDatum: null,
        status: 'laufend',
        geplanteSitzungen: 10,
        verwendeteSitzungen: 9,
        diagnoseIcd10: 'F32.1',
        notizen: null,
      },
    ],
    offeneRechnungenCount: 1,
    aeltesteOffeneRechnungen: [rechnung(1, 'versendet')],
    ueberfaelligeCount: 1,
    ueberfaellige: [
      { rechnung: rechnung(2, 'gemahnt'), naechsteMahnstufe: 2, tageUeberfaellig: 14, letztesMahndatum: today, offenerBetrag: 10000 },
    ],
    terminSitzungen: [{ terminId: 1, patientName: 'Muster, Erika' }],
  };
  return { summary, termine: [termin(1, '09:00', null), termin(2, '11:00', 'Supervision')], praxis: null };
}

let rehearsed = false;

/**
 * Renders `screen` once out of sight (see above); at most once per page, and never once
 * the store is open. Returns whether it rendered.
 */
export function rehearseFirstScreen(screen: FirstScreen, isOpen: () => boolean): boolean {
  if (rehearsed || isOpen()) return false;
  rehearsed = true;
  const today = todayIso();
  const client = new QueryClient({ defaultOptions: { queries: { staleTime: Infinity, gcTime: Infinity, retry: false } } });
  seedDashboard(client, today, standInAnswers(today));
  const place = document.createElement('div');
  place.setAttribute('aria-hidden', 'true');
  place.inert = true;
  // Laid out as the window is (the same breakpoints and line breaks), painted never.
  place.style.cssText = 'position:fixed;inset:0;visibility:hidden;pointer-events:none;contain:strict;z-index:-1';
  document.body.appendChild(place);
  let failed = false;
  const root = createRoot(place, { onUncaughtError: () => void (failed = true), onCaughtError: () => void (failed = true) });
  const nonce = styleNonce();
  const { Layout, Screen } = screen;
  try {
    withoutHost(() => {
      try {
        flushSync(() =>
          root.render(
            // The page's own provider sets the style variables and the color scheme; this one only passes the theme.
            <MantineProvider
              theme={theme}
              cssVariablesResolver={cssVariablesResolver}
              withCssVariables={false}
              withGlobalClasses={false}
              getRootElement={() => place}
              getStyleNonce={nonce ? () => nonce : undefined}
            >
              <DatesProvider settings={{ locale: 'de', firstDayOfWeek: 1 }}>
                {/* The unlock's notice, which mounts just before the screen. */}
                <Notification title={UNLOCKED_NOTICE.title} {...successLook()}>
                  {UNLOCKED_NOTICE.message}
                </Notification>
                <QueryClientProvider client={client}>
                  <MemoryRouter>
                    <Routes>
                      <Route path="/" element={<Layout />}>
                        <Route index element={<Screen />} />
                      </Route>
                    </Routes>
                  </MemoryRouter>
                </QueryClientProvider>
              </DatesProvider>
            </MantineProvider>,
          ),
        );
        void place.offsetHeight; // style and layout, with the fonts its text needs
      } finally {
        root.unmount();
      }
    });
  } catch {
    failed = true;
  } finally {
    place.remove();
    client.clear();
  }
  return !failed;
}

/** For tests: a page may rehearse again. */
export function resetRehearsal() {
  rehearsed = false;
}
