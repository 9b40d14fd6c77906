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
    // The page's clock also runs on in real time: the period starts at an input (taken a
    // second later), not at the page load before, however long that took.
    await page.keyboard.press('Shift');
    await page.clock.runFor(1000);
    await page.clock.runFor(5 * MINUTE - 15_000);
    assert.equal(await unlocked(), true);
    assert.equal(await dialog(page).count(), 0);
    await page.clock.runFor(20_000);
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

  test('a notice a minute ahead; typed work survives the lock, nothing shows while locked', async () => {
    await unlock(page, PASSWORD);
    await notification(page, 'Datenbank entsperrt');
    const ok = async (cmd, args) => {
      const r = await invoke(page, cmd, args);
      assert.ok(r.ok, `${cmd}: ${JSON.stringify(r)}`);
      return r.value;
    };
    const patientId = await ok('create_patient', {
      patient: { name: 'Lena Sperr', geburtsdatum: '1985-02-03', strasse: 'Weg 2', plz: '10115', ort: 'Berlin' },
    });
    const therapie = (await ok('get_therapien_by_patient', { patientId }))[0];
    const terminId = await ok('create_termin', { termin: { datum: '2026-01-05', uhrzeit: '10:00' } });
    const sitzungId = await ok('create_sitzung', { sitzung: { terminId, therapieId: therapie.id, goaCode: '870' } });

    // Session documentation typed and not saved: kept over the lock, never written by it.
    await page.goto(`${server.origin}/#/sitzungen/${sitzungId}/dokumentation`);
    await page.getByRole('heading', { name: 'Sitzungsdokumentation', exact: true }).waitFor();
    await page.getByText('Willkommen in Ihrer Praxisverwaltung').waitFor({ state: 'detached' });
    const docs = page.getByRole('textbox', { name: 'Sitzungsverlauf', exact: false });
    await docs.click();
    await page.keyboard.type('Gespräch über den Schlaf');
    // The clock runs on only once the page holds what was typed (its timers are the test's).
    await page.getByText('Gespräch über den Schlaf').waitFor();
    await page.clock.runFor(4 * MINUTE + 2000);
    await notification(page, 'Automatische Sperre');
    await page.getByText('Die Datenbank wird in einer Minute gesperrt.', { exact: false }).waitFor();
    await page.clock.runFor(MINUTE);
    await dialog(page).getByText('Datenbank entsperren').waitFor();
    assert.equal(await unlocked(), false);
    // Only the unlock dialog: no screen, no notice behind it.
    await page.clock.runFor(2000);
    await page.locator('.mantine-Notification-root').first().waitFor({ state: 'detached' });
    assert.equal(await page.getByText('Sitzungsdokumentation').count(), 0);
    await unlock(page, PASSWORD);
    await notification(page, 'Änderungen wiederhergestellt');
    assert.equal((await ok('get_sitzung', { id: sitzungId })).dokumentation ?? null, null);
    await page.getByText('Gespräch über den Schlaf').waitFor();
    // Left on purpose: the question before it goes is answered "Verwerfen".
    await page.getByRole('link', { name: 'Dashboard' }).click();
    await page.getByRole('button', { name: 'Verwerfen' }).click();
    await page.getByText('Willkommen in Ihrer Praxisverwaltung').waitFor();

    // A letter half written: kept in memory and shown again after unlocking.
    // A hash navigation returns at once: type only once the new screen is shown and the
    // session's editor gone, or the click can land in the old screen's editor.
    await page.goto(`${server.origin}/#/dokumente/neu?patientId=${patientId}`);
    await page.getByRole('heading', { name: 'Neues Dokument', exact: true }).waitFor();
    await page.getByRole('heading', { name: 'Sitzungsdokumentation', exact: true }).waitFor({ state: 'detached' });
    const letter = page.locator('[contenteditable]');
    await letter.waitFor();
    assert.equal(await letter.count(), 1);
    await letter.click();
    await page.keyboard.type('Sehr geehrte Damen und Herren,');
    await page.getByText('Sehr geehrte Damen und Herren,').waitFor();
    await page.clock.runFor(5 * MINUTE + 2000);
    await dialog(page).getByText('Datenbank entsperren').waitFor();
    assert.equal(await page.locator('[contenteditable]').count(), 0);
    const stored = await page.evaluate(() => JSON.stringify({ ...localStorage, ...sessionStorage }));
    assert.ok(!stored.includes('Damen und Herren'), stored);
    await unlock(page, PASSWORD);
    await notification(page, 'Änderungen wiederhergestellt');
    await page.getByText('Sehr geehrte Damen und Herren,').waitFor();
    await page.getByText('Lena Sperr').first().waitFor();
    assert.deepEqual(await ok('get_dokumente', {}), []);

    // With its subject it could be saved, but the lock does not: it is open again, still unsaved.
    await page.getByLabel('Betreff').fill('Bericht an die Kasse');
    await page.clock.runFor(5 * MINUTE + 2000);
    await dialog(page).getByText('Datenbank entsperren').waitFor();
    await unlock(page, PASSWORD);
    await notification(page, 'Änderungen wiederhergestellt');
    assert.deepEqual(await ok('get_dokumente', {}), []);
    assert.equal(await page.getByLabel('Betreff').inputValue(), 'Bericht an die Kasse');
    await page.getByText('Sehr geehrte Damen und Herren,').waitFor();
    assert.deepEqual(problems, []);
  });
});
