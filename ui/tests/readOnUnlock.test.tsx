// The first screen's reads leave as the database opens, and the dashboard finds
// them in the cache instead of asking again.
import { QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import { useDashboardSummary } from '../src/api/queries';
import { createQueryClient } from '../src/api/queryClient';
import { todayIso } from '../src/lib/format';
import { appRouter, readFirstScreen } from '../src/router';
import { createAppStore } from '../src/state/appStore';
import { clearCacheOnLock } from '../src/state/clearCacheOnLock';
import { OPENING_WAIT_MS, readBeforeOpening, readOnUnlock } from '../src/state/readOnUnlock';
import { installFakeBridge } from './fakeBridge';

const DASHBOARD_READS = ['get_dashboard_summary', 'get_termine_by_date_range', 'get_praxis_stammdaten'];
const SUMMARY = { patientenCount: 3 };

let bridge: ReturnType<typeof installFakeBridge>;
let stopReading: (() => void) | undefined;
afterEach(() => {
  cleanup();
  stopReading?.();
  bridge?.uninstall();
});

// The reads follow the route the address holds (the router hears its change a moment later).
async function setUp(hash: string, answer: (cmd: string) => unknown = answerReads) {
  window.location.hash = hash;
  await waitFor(() => expect(appRouter().state.location.pathname).toBe(hash.slice(1) || '/'));
  bridge = installFakeBridge(answer);
  localStorage.clear();
  const store = createAppStore();
  const client = createQueryClient();
  clearCacheOnLock(store, client);
  stopReading = readOnUnlock(store, () => readFirstScreen(client));
  return { store, client };
}

function answerReads(cmd: string) {
  return cmd === 'get_dashboard_summary' ? SUMMARY : cmd === 'get_praxis_stammdaten' ? {} : [];
}

function Summary({ datum }: { datum: string }) {
  const s = useDashboardSummary(datum);
  return <p>{s.data ? `${s.data.patientenCount} Patienten` : 'lädt'}</p>;
}

describe('reads sent as the database opens', () => {
  it('sends the dashboard reads in the turn the flag rises, and only when it rises', async () => {
    const { store } = await setUp('');
    store.getState().toggleSidebar();
    expect(bridge.commands()).toEqual([]);
    store.getState().setDatabaseUnlocked(true);
    expect([...bridge.commands()].sort()).toEqual([...DASHBOARD_READS].sort());
    store.getState().setDatabaseUnlocked(true);
    expect(bridge.commands()).toHaveLength(3);
  });

  it('sends nothing for another screen: it reads as it mounts', async () => {
    const { store } = await setUp('#/patienten');
    store.getState().setDatabaseUnlocked(true);
    expect(bridge.commands()).toEqual([]);
  });

  it('lets the first dashboard after the unlock take the summary read then; every later one asks again', async () => {
    const { store, client } = await setUp('');
    store.getState().setDatabaseUnlocked(true);
    const datum = todayIso();
    await waitFor(() => expect(client.getQueryData(['dashboard', datum])).toEqual(SUMMARY));
    const summaries = () => bridge.commands().filter((c) => c === 'get_dashboard_summary').length;

    const first = render(
      <QueryClientProvider client={client}>
        <Summary datum={datum} />
      </QueryClientProvider>,
    );
    expect(await screen.findByText('3 Patienten')).toBeTruthy();
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(summaries()).toBe(1);
    first.unmount();

    render(
      <QueryClientProvider client={client}>
        <Summary datum={datum} />
      </QueryClientProvider>,
    );
    await waitFor(() => expect(summaries()).toBe(2));
  });

  it('sends the reads before the page opens, waits for their answers, and sends nothing more when the flag rises', async () => {
    const { store, client } = await setUp('');
    await readBeforeOpening();
    expect([...bridge.commands()].sort()).toEqual([...DASHBOARD_READS].sort());
    expect(client.getQueryData(['dashboard', todayIso()])).toEqual(SUMMARY);
    store.getState().setDatabaseUnlocked(true);
    expect(bridge.commands()).toHaveLength(3);
    // Locked and opened again the ordinary way: the rise reads again.
    store.getState().setDatabaseUnlocked(false);
    store.getState().setDatabaseUnlocked(true);
    expect(bridge.commands()).toHaveLength(6);
  });

  it('opens after a short wait when the reads take longer', async () => {
    let release = () => {};
    const held = new Promise<void>((r) => (release = r));
    await setUp('', async (cmd) => {
      await held;
      return answerReads(cmd);
    });
    const started = performance.now();
    await readBeforeOpening();
    expect(performance.now() - started).toBeGreaterThanOrEqual(OPENING_WAIT_MS - 5);
    release();
  });
});
