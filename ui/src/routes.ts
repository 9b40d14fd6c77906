// Route names to paths; screens navigate by these names. The router keeps the
// path in the fragment of the page address (#/patienten/5).
export const ROUTES = {
  DASHBOARD: '/',
  KALENDER: '/kalender',
  PATIENTEN: '/patienten',
  PATIENT_NEU: '/patienten/neu',
  PATIENT_DETAIL: '/patienten/:id',
  THERAPIEN: '/therapien',
  THERAPIE_DETAIL: '/therapien/:id',
  SITZUNGEN: '/sitzungen',
  SITZUNG_DETAIL: '/sitzungen/:id',
  SITZUNG_DOKUMENTATION: '/sitzungen/:id/dokumentation',
  RECHNUNGEN: '/rechnungen',
  RECHNUNG_NEU: '/rechnungen/neu',
  RECHNUNG_DETAIL: '/rechnungen/:id',
  DOKUMENTE: '/dokumente',
  DOKUMENT_NEU: '/dokumente/neu',
  DOKUMENT_DETAIL: '/dokumente/:id',
  EINSTELLUNGEN: '/einstellungen',
} as const;

export type RouteName = keyof typeof ROUTES;

/** A route's path with its ":id" filled in. */
export function routeTo(name: RouteName, id?: number | string): string {
  const path: string = ROUTES[name];
  return id === undefined ? path : path.replace(':id', String(id));
}

/** The decimal integer of a ":id" path segment, or NaN when it is none. */
export function parseRouteId(value: string | undefined): number {
  return value !== undefined && /^-?\d+$/.test(value) ? Number.parseInt(value, 10) : Number.NaN;
}

/** An entry is active on its own path and, except the dashboard, below it. */
export function isNavActive(entryPath: string, currentPath: string): boolean {
  return currentPath === entryPath || (entryPath !== '/' && currentPath.startsWith(entryPath));
}
