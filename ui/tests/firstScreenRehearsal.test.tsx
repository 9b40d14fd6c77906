// While the password is asked, the first screen renders once out of sight: the real
// shell and dashboard with made-up answers, leaving nothing behind and asking the host
// nothing.
import { useLayoutEffect } from 'react';
import { afterEach, describe, expect, it } from 'vitest';

import { invokeCommand } from '../src/api/transport';
import { DashboardPage } from '../src/features/dashboard';
import { rehearseFirstScreen, resetRehearsal } from '../src/firstScreenRehearsal';
import { AppLayout } from '../src/layout/AppLayout';
import { installFakeBridge } from './fakeBridge';

let bridge: ReturnType<typeof installFakeBridge>;
afterEach(() => {
  bridge?.uninstall();
  resetRehearsal();
});

// What the rehearsal's screen held while it was in the document.
let shown = '';
function Watched() {
  useLayoutEffect(() => {
    shown = document.querySelector('main')?.textContent ?? '';
  });
  return <DashboardPage />;
}

describe('the first screen rehearsed while locked', () => {
  it('renders the dashboard with its stand-in answers, once, and leaves nothing behind', async () => {
    bridge = installFakeBridge();
    shown = '';
    const before = document.body.innerHTML;

    expect(rehearseFirstScreen({ Layout: AppLayout, Screen: Watched }, () => false)).toBe(true);

    // The answers were found under the dashboard's own keys: no loading state.
    expect(shown).toContain('Überfällige Rechnungen');
    expect(shown).toContain('Muster, Erika');
    expect(shown).not.toContain('wird geladen');
    // The UI kit keeps its one shared portal node once made (the page's own portals reuse it), empty.
    expect(document.body.innerHTML.replace('<div data-portal="true" data-mantine-shared-portal-node="true"></div>', '')).toBe(before);
    await new Promise((r) => setTimeout(r, 0));
    // The summary's read on mount never left; calls after the rehearsal do.
    expect(bridge.commands()).toEqual([]);
    await invokeCommand('get_praxis_stammdaten');
    expect(bridge.commands()).toEqual(['get_praxis_stammdaten']);

    shown = '';
    expect(rehearseFirstScreen({ Layout: AppLayout, Screen: Watched }, () => false)).toBe(false);
    expect(shown).toBe('');
  });

  it('does not render once the store is open', () => {
    bridge = installFakeBridge();
    shown = '';
    expect(rehearseFirstScreen({ Layout: AppLayout, Screen: Watched }, () => true)).toBe(false);
    expect(shown).toBe('');
  });
});
