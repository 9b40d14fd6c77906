import type { QueryClient } from '@tanstack/react-query';
import type { ComponentType } from 'react';
import { createHashRouter, type RouteObject } from 'react-router';

import { prefetchDashboard } from './api/queries';
import { rehearseFirstScreen } from './firstScreenRehearsal';
import { setWhileUnlocking } from './gate/whileUnlocking';
import { NotFoundPage, RouteErrorPage } from './layout/RouteStates';
import { todayIso } from './lib/format';
import { ROUTES } from './routes';
import { useAppStore } from './state/appStore';

// Every screen, and the shell around them, is loaded when its route is first
// shown: the page's first script holds only the gate, which asks for the password
// while the rest is still to come.
const loadLayout = () => import('./layout/AppLayout');
const loadLeaveGuard = () => import('./layout/LeaveGuard');
const loadDashboard = () => import('./features/dashboard');
const features = {
  dokumente: () => import('./features/dokumente'),
  einstellungen: () => import('./features/einstellungen'),
  kalender: () => import('./features/kalender'),
  patienten: () => import('./features/patienten'),
  rechnungen: () => import('./features/rechnungen'),
  sitzungen: () => import('./features/sitzungen'),
  therapien: () => import('./features/therapien'),
};

type Module = Record<string, unknown>;
const screen =
  <M extends Module>(load: () => Promise<M>, name: keyof M & string) =>
  async () => ({ Component: (await load())[name] as ComponentType });

// Children of "/" take their paths without the leading slash.
const page = <M extends Module>(path: string, load: () => Promise<M>, name: keyof M & string): RouteObject => ({
  path: path.slice(1),
  lazy: screen(load, name),
});

export const routes: RouteObject[] = [
  {
    path: '/',
    lazy: async () => {
      const [{ AppLayout }, { LeaveGuard }] = await Promise.all([loadLayout(), loadLeaveGuard()]);
      return {
        Component: () => (
          <>
            <LeaveGuard />
            <AppLayout />
          </>
        ),
      };
    },
    children: [
      {
        // A screen that fails shows its error here, inside the shell.
        errorElement: <RouteErrorPage />,
        children: [
          { index: true, lazy: screen(loadDashboard, 'DashboardPage') },
          page(ROUTES.KALENDER, features.kalender, 'KalenderPage'),
          page(ROUTES.PATIENTEN, features.patienten, 'PatientenPage'),
          page(ROUTES.PATIENT_NEU, features.patienten, 'PatientNeuPage'),
          page(ROUTES.PATIENT_DETAIL, features.patienten, 'PatientDetailPage'),
          page(ROUTES.THERAPIEN, features.therapien, 'TherapienPage'),
          page(ROUTES.THERAPIE_DETAIL, features.therapien, 'TherapieDetailPage'),
          page(ROUTES.SITZUNGEN, features.sitzungen, 'SitzungenPage'),
          page(ROUTES.SITZUNG_DETAIL, features.sitzungen, 'SitzungDetailPage'),
          page(ROUTES.SITZUNG_DOKUMENTATION, features.sitzungen, 'SitzungDokumentationPage'),
          page(ROUTES.RECHNUNGEN, features.rechnungen, 'RechnungenPage'),
          page(ROUTES.RECHNUNG_NEU, features.rechnungen, 'RechnungNeuPage'),
          page(ROUTES.RECHNUNG_DETAIL, features.rechnungen, 'RechnungDetailPage'),
          page(ROUTES.DOKUMENTE, features.dokumente, 'DokumentePage'),
          page(ROUTES.DOKUMENT_NEU, features.dokumente, 'DokumentNeuPage'),
          page(ROUTES.DOKUMENT_DETAIL, features.dokumente, 'DokumentDetailPage'),
          page(ROUTES.EINSTELLUNGEN, features.einstellungen, 'EinstellungenPage'),
          { path: '*', element: <NotFoundPage /> },
        ],
      },
    ],
  },
];

// The shell and the first screen, fetched while the gate waits for the password,
// so that unlocking does not wait for them; the router, made now, loads the
// screens of the route the address holds.
export function preloadFirstScreen() {
  const firstScreen = Promise.all([loadLayout(), loadDashboard()]);
  void loadLeaveGuard().catch(() => {});
  appRouter();
  // Once they are here, they render once out of sight while an unlock waits for the host,
  // so that the unlock's screen renders warm.
  firstScreen.then(
    ([{ AppLayout }, { DashboardPage, seedStandInDashboard }]) =>
      setWhileUnlocking(() => {
        const screen = { Layout: AppLayout, Screen: DashboardPage, seed: seedStandInDashboard };
        const rehearsal = rehearseFirstScreen(screen, () => useAppStore.getState().isDatabaseUnlocked);
        if (rehearsal.rendered && rehearsal.error !== undefined) console.error('First screen rehearsal failed:', rehearsal.error);
      }),
    () => {},
  );
}

// The reads of the screen the application opens at, sent as the database opens
// (state/readOnUnlock), while the shell is still to mount: the dashboard's, when the
// address holds it; any other screen reads as it mounts.
export function readFirstScreen(client: QueryClient): Promise<unknown> | undefined {
  if (appRouter().state.location.pathname === ROUTES.DASHBOARD) return prefetchDashboard(client, todayIso());
  return undefined;
}

// One router for the page's lifetime, made when the gate first asks for the
// password: after a lock and unlock the application opens again at the route the
// address still holds.
let router: ReturnType<typeof createHashRouter> | undefined;
export const appRouter = () => (router ??= createHashRouter(routes));
