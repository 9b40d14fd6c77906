// Reads that load or fail never look like empty data, and the router's unknown
// addresses and failing screens stay inside the shell.
import { MantineProvider } from '@mantine/core';
import { QueryClientProvider, type QueryClient } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { createMemoryRouter, RouterProvider, type RouteObject } from 'react-router';
import { afterEach, describe, expect, it } from 'vitest';

import { usePatienten } from '../src/api/queries';
import { createQueryClient } from '../src/api/queryClient';
import { EmptyState } from '../src/components/EmptyState';
import { QueryView } from '../src/components/QueryView';
import { routes } from '../src/router';
import { installFakeBridge } from './fakeBridge';

// The whole shell renders in jsdom, which takes a while on a busy machine.
const WAIT = { timeout: 10_000 };
const find = (text: string) => screen.findByText(text, undefined, WAIT);

let bridge: ReturnType<typeof installFakeBridge>;
afterEach(() => {
  cleanup();
  bridge?.uninstall();
});

function quickClient(): QueryClient {
  const client = createQueryClient();
  client.setDefaultOptions({ queries: { ...client.getDefaultOptions().queries, retryDelay: 0 } });
  return client;
}

const wrap = (client: QueryClient, node: ReactNode) => (
  <MantineProvider>
    <QueryClientProvider client={client}>{node}</QueryClientProvider>
  </MantineProvider>
);

function PatientNames() {
  const patients = usePatienten();
  return (
    <QueryView
      query={patients}
      loadingText="Patienten werden geladen..."
      isEmpty={patients.data.length === 0}
      empty={<EmptyState title="Keine Patienten" />}
    >
      {() => patients.data.map((p) => <p key={p.id}>{p.name}</p>)}
    </QueryView>
  );
}

describe('read states', { timeout: 30_000 }, () => {
  it('shows the loading state, never the empty state, while the read is unanswered', async () => {
    bridge = installFakeBridge(() => new Promise(() => {}));
    render(wrap(quickClient(), <PatientNames />));
    expect(await find('Patienten werden geladen...')).toBeTruthy();
    expect(screen.queryByText('Keine Patienten')).toBeNull();
  });

  it('shows a failed read as the error display and reads again on "Erneut versuchen"', async () => {
    let fail = true;
    bridge = installFakeBridge(() => {
      if (fail) throw { type: 'DatabaseConnection' };
      return [{ id: 1, name: 'Anna Berg' }];
    });
    render(wrap(quickClient(), <PatientNames />));
    expect(await find('Verbindungsfehler')).toBeTruthy();
    expect(screen.getByText('Verbindung zur Datenbank fehlgeschlagen. Bitte starten Sie die Anwendung neu.')).toBeTruthy();
    expect(screen.queryByText('Keine Patienten')).toBeNull();

    fail = false;
    fireEvent.click(screen.getByRole('button', { name: 'Erneut versuchen' }));
    expect(await find('Anna Berg')).toBeTruthy();
    expect(screen.queryByText('Verbindungsfehler')).toBeNull();
  });

  it('shows the empty state only for an answered empty list', async () => {
    bridge = installFakeBridge(() => []);
    render(wrap(quickClient(), <PatientNames />));
    expect(await find('Keine Patienten')).toBeTruthy();
  });
});

describe('router states inside the shell', { timeout: 30_000 }, () => {
  let broken = true;
  function Fragile() {
    if (broken) throw new Error('kaputt');
    return <p>Wieder da</p>;
  }
  // The program's own routes, with one screen that fails while it shows.
  const withFragile = (): RouteObject[] => {
    const [shell] = routes;
    const [guarded] = shell.children!;
    const fragile: RouteObject = { path: 'fragil', element: <Fragile /> };
    return [{ ...shell, children: [{ ...guarded, children: [...guarded.children!, fragile] } as RouteObject] } as RouteObject];
  };
  const open = (path: string) => {
    const router = createMemoryRouter(withFragile(), { initialEntries: [path] });
    render(wrap(quickClient(), <RouterProvider router={router} />));
    return router;
  };

  it('shows an unknown address as the German not-found page, which leads back to the dashboard', async () => {
    bridge = installFakeBridge((cmd) => (cmd.startsWith('get_') ? [] : null));
    const router = open('/gibt-es-nicht');
    expect(await find('Seite nicht gefunden')).toBeTruthy();
    expect(screen.getAllByText('Patienten').length).toBeGreaterThan(0); // the sidebar is there
    fireEvent.click(screen.getByRole('button', { name: 'Zum Dashboard' }));
    await waitFor(() => expect(router.state.location.pathname).toBe('/'), WAIT);
  });

  it('shows a failing screen as the German error view, which shows the screen afresh on "Neu laden"', async () => {
    bridge = installFakeBridge((cmd) => (cmd.startsWith('get_') ? [] : null));
    broken = true;
    open('/fragil');
    expect(await find('Diese Ansicht konnte nicht angezeigt werden')).toBeTruthy();
    broken = false;
    fireEvent.click(screen.getByRole('button', { name: 'Neu laden' }));
    expect(await find('Wieder da')).toBeTruthy();
  });

  it('keeps the sidebar working beside a failing screen', async () => {
    bridge = installFakeBridge((cmd) => (cmd.startsWith('get_') ? [] : null));
    broken = true;
    const router = open('/fragil');
    expect(await find('Diese Ansicht konnte nicht angezeigt werden')).toBeTruthy();
    // The calendar's screens load with their route; compiled here first, so that the wait below is for the screen only.
    await import('../src/features/kalender');
    fireEvent.click(screen.getAllByText('Kalender')[0]);
    expect(await find('Neuer Termin')).toBeTruthy();
    expect(router.state.location.pathname).toBe('/kalender');
  });
});
