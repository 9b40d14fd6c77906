// While an unlock waits for the host, the first screen renders once out of sight: the
// real shell and dashboard with made-up answers, leaving nothing behind and asking the
// host nothing; never while the password is typed.
import { useLayoutEffect, type ComponentType } from 'react';
import { afterEach, describe, expect, it } from 'vitest';

import { invokeCommand } from '../src/api/transport';
import { DashboardPage, seedStandInDashboard } from '../src/features/dashboard';
import { rehearseFirstScreen, resetRehearsal } from '../src/firstScreenRehearsal';
import { setWhileUnlocking, whileUnlocking } from '../src/gate/whileUnlocking';
import { AppLayout } from '../src/layout/AppLayout';
import { installFakeBridge } from './fakeBridge';

let bridge: ReturnType<typeof installFakeBridge>;
afterEach(() => {
  bridge?.uninstall();
  resetRehearsal();
});

// What the rehearsal's screen held while it was in the document.
let shown = '';
let noticeShown = false;
function Watched() {
  useLayoutEffect(() => {
    shown = document.querySelector('main')?.textContent ?? '';
    noticeShown = document.body.textContent?.includes('Datenbank entsperrt') ?? false;
  });
  return <DashboardPage />;
}

const withoutPortal = () => document.body.innerHTML.replace('<div data-portal="true" data-mantine-shared-portal-node="true"></div>', '');
const screen = (Screen: ComponentType) => ({ Layout: AppLayout, Screen, seed: seedStandInDashboard });

function Broken(): never {
  throw new Error('kaputt');
}

describe('the first screen rehearsed while locked', () => {
  it('renders the dashboard with its stand-in answers, once, and leaves nothing behind', async () => {
    bridge = installFakeBridge();
    shown = '';
    const before = document.body.innerHTML;

    expect(rehearseFirstScreen(screen(Watched), () => false)).toEqual({ rendered: true });

    // The answers were found under the dashboard's own keys: no loading state.
    expect(shown).toContain('Überfällige Rechnungen');
    expect(shown).toContain('Muster, Erika');
    expect(shown).not.toContain('wird geladen');
    // The unlock's notice showed among the real notices.
    expect(noticeShown).toBe(true);
    // The UI kit keeps its one shared portal node once made (the page's own portals reuse it), empty.
    expect(document.body.innerHTML.replace('<div data-portal="true" data-mantine-shared-portal-node="true"></div>', '')).toBe(before);
    await new Promise((r) => setTimeout(r, 0));
    // The summary's read on mount never left; calls after the rehearsal do.
    expect(bridge.commands()).toEqual([]);
    await invokeCommand('get_praxis_stammdaten');
    expect(bridge.commands()).toEqual(['get_praxis_stammdaten']);

    shown = '';
    expect(rehearseFirstScreen(screen(Watched), () => false)).toEqual({ rendered: false });
    expect(shown).toBe('');
  });

  it('does not render once the store is open', () => {
    bridge = installFakeBridge();
    shown = '';
    expect(rehearseFirstScreen(screen(Watched), () => true)).toEqual({ rendered: false });
    expect(shown).toBe('');
  });

  it('hands back what a failed render threw, and leaves nothing behind', () => {
    bridge = installFakeBridge();
    const before = withoutPortal();
    const rehearsal = rehearseFirstScreen(screen(Broken), () => false);
    expect(rehearsal).toMatchObject({ rendered: true, error: expect.objectContaining({ message: 'kaputt' }) });
    expect(withoutPortal()).toBe(before);
  });
});

describe('the work while an unlock waits', () => {
  const afterAFrame = () => new Promise((r) => setTimeout(r, 300));

  it('runs once while the unlock is pending, and not for an unlock answered before the frame', async () => {
    let runs = 0;
    setWhileUnlocking(() => runs++);
    whileUnlocking(Promise.resolve());
    await afterAFrame();
    expect(runs).toBe(0);

    whileUnlocking(new Promise(() => {}));
    await afterAFrame();
    expect(runs).toBe(1);
    whileUnlocking(new Promise(() => {}));
    await afterAFrame();
    expect(runs).toBe(1);
  });
});
