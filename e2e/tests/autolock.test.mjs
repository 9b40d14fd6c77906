// The automatic lock with the page's clock under the test's control.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { dialog, invoke, notification, unlock } from '../lib/app.mjs';
import { startPageSession } from '../lib/chromium.mjs';

const PASSWORD = 'auto-lock-2024';
const MINUTE = 60_000;

describe('automatic lock', () => {
  let session, server, problems, page;

  before(async () => {
    session = await startPageSession({
      // Five minutes, set as the security settings would store it.
      beforePage: (context) =>
        context.addInitScript(() => {
          if (location.origin === 'null') return; // the blank page before the first load has no storage
          if (!localStorage.getItem('velmoran-app-storage'))
            localStorage.setItem(
              'velmoran-app-storage',
              JSON.stringify({ state: { sidebarCollapsed: false, autoLockEnabled: true, autoLockMinutes: 5 }, version: 0 }),
            );
        }),
    });
    ({ server, problems, page } = session);
    await page.clock.install();
    await page.goto(server.origin + '/');
    await dialog(page).getByText('Datenbank erstellen').waitFor();
    const created = await invoke(page, 'init_database', { password: PASSWORD });
    assert.ok(created.ok, JSON.stringify(created));
    await page.reload();
    await page.getByText('Willkommen in Ihrer Praxisverwaltung').waitFor();
  });

  after(() => session?.close());

  const unlocked = async () => (await invoke(page, 'is_database_initialized')).value;

  test('five minutes without input lock the database', async () => {
    await page.clock.runFor(5 * MINUTE - 5000);
    assert.equal(await unlocked(), true);
    assert.equal(await dialog(page).count(), 0);
    await page.clock.runFor(10_000);
    await dialog(page).getByText('Datenbank entsperren').waitFor();
    assert.equal(await unlocked(), false);
  });

  test('an input shortly before the end starts a full period again', async () => {
    await unlock(page, PASSWORD);
    await notification(page, 'Datenbank entsperrt');
    await page.getByText('Willkommen in Ihrer Praxisverwaltung').waitFor();

    await page.clock.runFor(5 * MINUTE - 15_000);
    await page.keyboard.press('Shift');
    await page.clock.runFor(20_000); // past the first period's end
    assert.equal(await unlocked(), true);
    assert.equal(await dialog(page).count(), 0);
    await page.clock.runFor(5 * MINUTE - 30_000); // ten seconds before the new end
    assert.equal(await unlocked(), true);
    await page.clock.runFor(15_000);
    await dialog(page).getByText('Datenbank entsperren').waitFor();
    assert.equal(await unlocked(), false);
    assert.deepEqual(problems, []);
  });
});
