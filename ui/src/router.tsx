import { createHashRouter, type RouteObject } from 'react-router';

import { AppLayout } from './layout/AppLayout';
import { DashboardPage } from './pages/DashboardPage';
import { PatientDetailPage } from './pages/patienten/PatientDetailPage';
import { PatientenPage } from './pages/patienten/PatientenPage';
import { PatientNeuPage } from './pages/patienten/PatientNeuPage';
import { PlaceholderPage } from './pages/PlaceholderPage';
import { TherapieDetailPage } from './pages/therapien/TherapieDetailPage';
import { TherapienPage } from './pages/therapien/TherapienPage';
import { ROUTES } from './routes';
import { KalenderPage } from './features/kalender/KalenderPage';
import { SitzungDetailPage } from './features/sitzungen/SitzungDetailPage';
import { SitzungDokumentationPage } from './features/sitzungen/SitzungDokumentationPage';
import { SitzungenPage } from './features/sitzungen/SitzungenPage';

// Children of "/" take their paths without the leading slash.
const child = (path: string, title: string): RouteObject => page(path, <PlaceholderPage title={title} />);
const page = (path: string, element: React.ReactNode): RouteObject => ({ path: path.slice(1), element });

export const routes: RouteObject[] = [
  {
    path: '/',
    element: <AppLayout />,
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
      child(ROUTES.RECHNUNGEN, 'Rechnungen'),
      child(ROUTES.RECHNUNG_NEU, 'Neue Rechnung'),
      child(ROUTES.RECHNUNG_DETAIL, 'Rechnung'),
      child(ROUTES.DOKUMENTE, 'Dokumente'),
      child(ROUTES.DOKUMENT_NEU, 'Neues Dokument'),
      child(ROUTES.DOKUMENT_DETAIL, 'Dokument'),
      child(ROUTES.EINSTELLUNGEN, 'Einstellungen'),
    ],
  },
];

// One router for the page's lifetime: after a lock and unlock the application
// opens again at the route the address still holds.
export const router = createHashRouter(routes);
