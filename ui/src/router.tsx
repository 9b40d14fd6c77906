import { createHashRouter, type RouteObject } from 'react-router';

import { AppLayout } from './layout/AppLayout';
import { NotFoundPage, RouteErrorPage } from './layout/RouteStates';
import { DashboardPage } from './features/dashboard';
import { DokumentDetailPage, DokumentePage, DokumentNeuPage } from './features/dokumente';
import { EinstellungenPage } from './features/einstellungen';
import { KalenderPage } from './features/kalender';
import { PatientDetailPage, PatientenPage, PatientNeuPage } from './features/patienten';
import { RechnungDetailPage, RechnungenPage, RechnungNeuPage } from './features/rechnungen';
import { SitzungDetailPage, SitzungDokumentationPage, SitzungenPage } from './features/sitzungen';
import { TherapieDetailPage, TherapienPage } from './features/therapien';
import { ROUTES } from './routes';

// Children of "/" take their paths without the leading slash.
const page = (path: string, element: React.ReactNode): RouteObject => ({ path: path.slice(1), element });

export const routes: RouteObject[] = [
  {
    path: '/',
    element: <AppLayout />,
    children: [
      {
        // A screen that fails shows its error here, inside the shell.
        errorElement: <RouteErrorPage />,
        children: [
          { index: true, element: <DashboardPage /> },
          page(ROUTES.KALENDER, <KalenderPage />),
          page(ROUTES.PATIENTEN, <PatientenPage />),
          page(ROUTES.PATIENT_NEU, <PatientNeuPage />),
          page(ROUTES.PATIENT_DETAIL, <PatientDetailPage />),
          page(ROUTES.THERAPIEN, <TherapienPage />),
          page(ROUTES.THERAPIE_DETAIL, <TherapieDetailPage />),
          page(ROUTES.SITZUNGEN, <SitzungenPage />),
          page(ROUTES.SITZUNG_DETAIL, <SitzungDetailPage />),
          page(ROUTES.SITZUNG_DOKUMENTATION, <SitzungDokumentationPage />),
          page(ROUTES.RECHNUNGEN, <RechnungenPage />),
          page(ROUTES.RECHNUNG_NEU, <RechnungNeuPage />),
          page(ROUTES.RECHNUNG_DETAIL, <RechnungDetailPage />),
          page(ROUTES.DOKUMENTE, <DokumentePage />),
          page(ROUTES.DOKUMENT_NEU, <DokumentNeuPage />),
          page(ROUTES.DOKUMENT_DETAIL, <DokumentDetailPage />),
          page(ROUTES.EINSTELLUNGEN, <EinstellungenPage />),
          { path: '*', element: <NotFoundPage /> },
        ],
      },
    ],
  },
];

// One router for the page's lifetime: after a lock and unlock the application
// opens again at the route the address still holds.
export const router = createHashRouter(routes);
