// The database gate, the shell and the dashboard in Chromium against the test
// server, in one private home: create, lock and unlock, reset, reload, search.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { dialog, invoke, notification, recordCommands, RECOVERY_CODE, settled, unlock } from '../lib/app.mjs';
import { startPageSession } from '../lib/chromium.mjs';
import { artifactsDir } from '../lib/env.mjs';

const PASSWORD = 'geheim-2024';
const NEW_PASSWORD = 'neues-Passwort-7';
const STORAGE_KEY = 'velmoran-app-storage';

// Where the screen (<main>) ends and where the notice titled `title` stands, once that
// notice has fully entered (opaque and in its place), in a window of `height` × `width`.
function roomBesideNotice(page, title) {
  return page.evaluate(
    (title) =>
      new Promise((resolve) => {
        const entered = (n) => getComputedStyle(n).opacity === '1' && new DOMMatrix(getComputedStyle(n).transform).m41 === 0;
        const wait = () => {
          const notice = [...document.querySelectorAll('.mantine-Notification-root')].find((n) => n.textContent.includes(title));
          const main = document.querySelector('main');
          if (!notice || !main || !entered(notice)) return requestAnimationFrame(wait);
          const n = notice.getBoundingClientRect();
          resolve({ screenEnd: main.getBoundingClientRect().bottom, notice: n.toJSON(), height: innerHeight, width: innerWidth });
        };
        wait();
      }),
    title,
  );
}

describe('database gate and shell', () => {
  let session, server, problems, page, sent, recoveryCode;

  before(async () => {
    session = await startPageSession();
    ({ server, problems, page } = session);
    sent = recordCommands(page);
    await mkdir(artifactsDir, { recursive: true });
  });

  after(() => session?.close());

  const shot = (name) => page.screenshot({ path: path.join(artifactsDir, `${name}.png`) });

  // Holds the answer to the next password check back: `checked` once it is asked, until `release()`.
  const holdUnlock = async () => {
    let release;
    const held = new Promise((r) => (release = r));
    let checking;
    const checked = new Promise((r) => (checking = r));
    await page.route('**/__velmoran/invoke', async (route) => {
      if (/"init_database"/.test(route.request().postData() ?? '')) {
        checking();
        await held;
      }
      await route.fallback();
    });
    return { checked, release };
  };

  test('a failing check shows the error view until it is tried again', async () => {
    const failing = async (route) => {
      if (!/"database_exists"/.test(route.request().postData() ?? '')) return route.fallback();
      await route.fulfill({
        contentType: 'application/json',
        body: JSON.stringify({ ok: false, value: { type: 'FileSystem', details: 'Permission denied' } }),
      });
    };
    await page.route('**/__velmoran/invoke', failing);
    await page.goto(server.origin + '/');
    await page.getByText('Datenbankfehler').waitFor();
    await page.getByText('Datenbankprüfung fehlgeschlagen').waitFor();
    await page.getByText('Bitte starten Sie die Anwendung neu.', { exact: false }).waitFor();
    await shot('gate-check-failed');
    await page.unroute('**/__velmoran/invoke', failing);
    // Only the console knows the details.
    const expected = (p) => p.includes('Database check failed:');
    assert.ok(problems.some(expected), problems.join('\n'));
    problems.splice(0, problems.length, ...problems.filter((p) => !expected(p)));
  });

  test('creating the database: check, form rules, recovery code, dashboard', async () => {
    // Hold the answer back a moment so the check can be seen.
    let release;
    const held = new Promise((r) => (release = r));
    await page.route('**/__velmoran/invoke', async (route) => {
      if (/"database_exists"/.test(route.request().postData() ?? '')) await held;
      await route.fallback();
    });
    await page.getByRole('button', { name: 'Erneut versuchen' }).click();
    await page.getByText('Datenbank wird geprüft...').waitFor();
    release();

    const d = dialog(page);
    await d.getByText('Datenbank erstellen').waitFor();
    await page.unrouteAll({ behavior: 'wait' });
    await d.getByText('Sie erstellen eine neue verschlüsselte Datenbank.', { exact: false }).waitFor();
    assert.equal(await d.getByText('Passwort vergessen?').count(), 0);

    const password = page.getByLabel('Passwort', { exact: true });
    const confirm = page.getByLabel('Passwort bestätigen');
    await password.fill('1234567');
    await confirm.fill('1234567');
    await page.getByRole('button', { name: 'Erstellen' }).click();
    await d.getByText('Passwort muss mindestens 8 Zeichen lang sein').waitFor();
    assert.ok(!sent.includes('init_database'), 'a short password never reaches the host');
    await shot('gate-create-rules');
    // Editing the field takes its message away.
    await password.fill(PASSWORD);
    assert.equal(await d.getByText('Passwort muss mindestens 8 Zeichen lang sein').count(), 0);
    await confirm.fill(PASSWORD + 'x');
    await page.getByRole('button', { name: 'Erstellen' }).click();
    await d.getByText('Passwörter stimmen nicht überein').waitFor();
    assert.ok(!sent.includes('init_database'));

    await confirm.fill(PASSWORD);
    await page.getByRole('button', { name: 'Erstellen' }).click();
    await d.getByText('Datenbank erstellt!').waitFor();
    recoveryCode = (await page.getByTestId('recovery-code').textContent()).trim();
    assert.match(recoveryCode, RECOVERY_CODE);
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    await d.getByRole('button', { name: 'Kopieren' }).click();
    await d.getByRole('button', { name: 'Kopiert' }).waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), recoveryCode);
    await shot('gate-recovery-code');

    // The face is left only through its button.
    await page.keyboard.press('Escape');
    await page.mouse.click(10, 10);
    await settled(page);
    assert.ok(await d.getByText('Datenbank erstellt!').isVisible());

    await page.getByRole('button', { name: 'Ich habe den Code notiert' }).click();
    await page.getByText('Willkommen in Ihrer Praxisverwaltung').waitFor();
    for (const title of ['Patienten', 'Termine heute', 'Offene Rechnungen', 'Laufende Therapien']) {
      const card = page.getByTestId(`counter-${title}`);
      assert.equal(await card.getByTestId('counter-value').textContent(), '0', title);
    }
    await page.waitForLoadState('networkidle');
    await shot('dashboard');
  });

  test('locking from the sidebar and unlocking again, back on the last route', async () => {
    await page.getByRole('link', { name: 'Patienten' }).click();
    await page.getByText('Legen Sie Ihren ersten Patienten an.').waitFor();
    assert.equal(new URL(page.url()).hash, '#/patienten');
    await page.waitForLoadState('networkidle');
    const listsBefore = sent.filter((c) => c === 'get_patients').length;

    await page.getByRole('button', { name: 'Sperren' }).click();
    await dialog(page).getByText('Datenbank entsperren').waitFor();
    assert.equal((await invoke(page, 'is_database_initialized')).value, false);

    // While the password is checked the application may be made ready, but shows
    // nothing and reads nothing; a refused password leaves none of it behind.
    const { checked, release } = await holdUnlock();
    const sentBefore = sent.length;
    await unlock(page, 'falsches-passwort');
    await checked;
    await page.waitForTimeout(300);
    assert.equal(await page.getByRole('link', { name: 'Patienten' }).count(), 0, 'no navigation while checking');
    assert.equal(await page.getByText('Legen Sie Ihren ersten Patienten an.').isVisible(), false);
    assert.deepEqual(sent.slice(sentBefore), ['init_database'], 'nothing read while the password is checked');
    release();
    await page.unrouteAll({ behavior: 'wait' });
    await notification(page, 'Falsches Passwort');
    await page.getByText('Das Passwort ist falsch. Bitte versuchen Sie es erneut.').waitFor();
    await settled(page);
    assert.equal(await page.locator('main').count(), 0, 'the refused unlock leaves no application behind');
    await shot('gate-wrong-password');

    await page.getByLabel('Passwort', { exact: true }).fill(PASSWORD);
    const room = roomBesideNotice(page, 'Datenbank entsperrt');
    await page.getByRole('button', { name: 'Entsperren' }).click();
    await notification(page, 'Datenbank entsperrt');
    await page.getByText('Sie können jetzt arbeiten.').waitFor();
    await page.getByText('Legen Sie Ihren ersten Patienten an.').waitFor();
    assert.equal(new URL(page.url()).hash, '#/patienten');
    // The notice lies over the page at the top right; the screen keeps the window's whole height.
    const { screenEnd, notice, height, width } = await room;
    assert.equal(screenEnd, height, 'no room is kept for notices below the screen');
    assert.ok(
      notice.top >= 0 && notice.bottom <= height && notice.right <= width && notice.right >= width - 20,
      `the notice at ${JSON.stringify(notice)}`,
    );
    // The lock emptied the cache: the lists are asked for again, not shown from memory.
    await page.waitForLoadState('networkidle');
    assert.ok(sent.filter((c) => c === 'get_patients').length > listsBefore, 'patients read again after unlocking');
  });

  test('an address changed while the password is checked is the route that opens', async () => {
    await page.getByRole('button', { name: 'Sperren' }).click();
    await dialog(page).getByText('Datenbank entsperren').waitFor();
    const { checked, release } = await holdUnlock();
    await unlock(page, PASSWORD);
    await checked;
    await page.evaluate(() => (location.hash = '#/nicht-vorhanden'));
    await page.waitForTimeout(300);
    release();
    await page.unrouteAll({ behavior: 'wait' });
    await page.getByText('Seite nicht gefunden').waitFor();
    assert.equal(new URL(page.url()).hash, '#/nicht-vorhanden');
    await page.getByRole('link', { name: 'Patienten' }).click();
    await page.getByText('Legen Sie Ihren ersten Patienten an.').waitFor();
  });

  test('resetting the password with the recovery code typed in lower case', async () => {
    await page.getByRole('button', { name: 'Sperren' }).click();
    // What was typed as the password is there again after a look at the reset face.
    await page.getByLabel('Passwort', { exact: true }).fill('halb getippt');
    await dialog(page).getByRole('button', { name: 'Passwort vergessen?' }).click();
    await dialog(page).getByRole('button', { name: '← Mit Passwort entsperren' }).click();
    assert.equal(await page.getByLabel('Passwort', { exact: true }).inputValue(), 'halb getippt');
    await dialog(page).getByRole('button', { name: 'Passwort vergessen?' }).click();
    const d = dialog(page);
    await d.getByText('Passwort zurücksetzen').first().waitFor();

    const code = page.getByLabel('Wiederherstellungscode');
    // A wrong code is named as such under its field, and the input stays.
    await code.fill('AAAA-BBBB-CCCC-DDDD');
    await page.getByLabel('Neues Passwort').fill(NEW_PASSWORD);
    await page.getByLabel('Passwort bestätigen').fill(NEW_PASSWORD);
    await d.getByRole('button', { name: 'Passwort zurücksetzen' }).click();
    await d.getByText('Der Wiederherstellungscode ist falsch.').waitFor();
    assert.equal(await code.inputValue(), 'AAAA-BBBB-CCCC-DDDD');
    assert.equal(await page.getByText('Falsches Passwort').count(), 0);
    await shot('gate-reset-wrong-code');

    // Read back from paper: lower case, no hyphens, spaces between the groups.
    const groups = recoveryCode.toLowerCase().split('-');
    await code.fill(`  ${groups[0]}${groups[1]} ${groups[2]}  ${groups[3]} `);
    assert.equal(await d.getByText('Der Wiederherstellungscode ist falsch.').count(), 0, 'editing clears the message');
    assert.equal(await code.evaluate((el) => getComputedStyle(el).textTransform), 'uppercase');
    await shot('gate-reset');
    await d.getByRole('button', { name: 'Passwort zurücksetzen' }).click();
    await notification(page, 'Passwort zurückgesetzt');
    await page.getByText('Bitte melden Sie sich mit Ihrem neuen Passwort an.').waitFor();
    await d.getByText('Datenbank entsperren').waitFor();
    assert.equal((await invoke(page, 'is_database_initialized')).value, false, 'the reset leaves the database locked');

    await unlock(page, PASSWORD);
    await notification(page, 'Falsches Passwort');
    await page.getByLabel('Passwort', { exact: true }).fill(NEW_PASSWORD);
    await page.getByRole('button', { name: 'Entsperren' }).click();
    await notification(page, 'Datenbank entsperrt');
  });

  test('the sidebar state survives a reload; the unlocked database opens directly', async () => {
    await page.getByRole('link', { name: 'Dashboard' }).click();
    const sidebar = page.locator('nav');
    assert.equal((await sidebar.boundingBox()).width, 240);
    await page.getByRole('button', { name: 'Seitenleiste ein-/ausblenden' }).click();
    await page.waitForFunction(() => document.querySelector('nav').getBoundingClientRect().width === 70);
    assert.deepEqual(await page.evaluate((k) => JSON.parse(localStorage.getItem(k)), STORAGE_KEY), {
      state: { sidebarCollapsed: true, autoLockEnabled: true, autoLockMinutes: 15 },
      version: 0,
    });
    await shot('sidebar-collapsed');

    await page.reload();
    await page.getByText('Willkommen in Ihrer Praxisverwaltung').waitFor();
    assert.equal(await dialog(page).count(), 0, 'no password asked while the host holds the database open');
    assert.equal((await sidebar.boundingBox()).width, 70);
    await page.getByRole('button', { name: 'Seitenleiste ein-/ausblenden' }).click();
    await page.waitForFunction(() => document.querySelector('nav').getBoundingClientRect().width === 240);
  });

  test('an unknown address shows the German not-found page inside the shell, with a way back', async () => {
    await page.goto(server.origin + '/#/gibt-es-nicht');
    await page.getByRole('heading', { name: 'Seite nicht gefunden' }).waitFor();
    await page.locator('nav').getByRole('link', { name: 'Patienten' }).waitFor();
    await shot('seite-nicht-gefunden');
    await page.getByRole('button', { name: 'Zum Dashboard' }).click();
    await page.getByText('Willkommen in Ihrer Praxisverwaltung').waitFor();
    assert.equal(new URL(page.url()).hash, '#/');

    // The sidebar leads on from the page, too.
    await page.goto(server.origin + '/#/patienten/1/gibt-es-nicht');
    await page.getByRole('heading', { name: 'Seite nicht gefunden' }).waitFor();
    await page.locator('nav').getByRole('link', { name: 'Patienten' }).click();
    await page.getByRole('heading', { name: 'Seite nicht gefunden' }).waitFor({ state: 'detached' });
    assert.equal(new URL(page.url()).hash, '#/patienten');
    await page.getByRole('link', { name: 'Dashboard' }).click();
    await page.getByText('Willkommen in Ihrer Praxisverwaltung').waitFor();
  });

  test('Ctrl+K opens the quick search outside text fields only', async () => {
    await page.locator('main').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('Control+k');
    const input = page.getByPlaceholder('Suchen... (Patienten, Rechnungen, Dokumente)');
    await input.waitFor();
    assert.ok(await input.evaluate((el) => el === document.activeElement), 'the query field has the focus');
    await page.getByText('Schnellaktionen').waitFor();
    await input.fill('a');
    await page.getByText('Neuer Patient').waitFor();
    await input.fill('xq');
    await page.getByText('Keine Ergebnisse gefunden').waitFor();
    await input.fill('');
    await shot('search-palette');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name: 'Kalender' }).waitFor();
    assert.equal(new URL(page.url()).hash, '#/kalender');
    await input.waitFor({ state: 'detached' });

    // A new patient from the quick actions: the cursor is in "Name", not back where it was.
    await page.locator('main').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('Control+k');
    await page.getByText('Schnellaktionen').waitFor();
    await page.waitForFunction(() => document.activeElement?.getAttribute('placeholder')?.startsWith('Suchen...'));
    await page.keyboard.press('Enter');
    await page.getByText('Erfassen Sie einen neuen Patienten').waitFor();
    await input.waitFor({ state: 'detached' });
    await settled(page);
    assert.equal(await page.evaluate(() => document.activeElement?.labels?.[0]?.textContent), 'Name *');
    await page.getByRole('link', { name: 'Dashboard' }).click();

    // Typing in a field: the key belongs to the field.
    await page.evaluate(() => {
      const field = document.createElement('input');
      field.id = 'e2e-field';
      document.querySelector('main').append(field);
    });
    await page.locator('#e2e-field').focus();
    await page.keyboard.press('Control+K');
    await settled(page);
    assert.equal(await input.count(), 0);
    await page.locator('#e2e-field').evaluate((el) => el.remove());

    await page.locator('main').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('Control+K');
    await input.waitFor();
    await input.fill('ab');
    await page.keyboard.press('Escape');
    await input.waitFor({ state: 'detached' });
    await page.keyboard.press('Control+k');
    assert.equal(await input.inputValue(), '', 'closing cleared the query');
    await page.keyboard.press('Escape');
  });

  test('the dashboard counts what the host holds, and the quick search finds it', async () => {
    const patient = await invoke(page, 'create_patient', {
      patient: { name: 'Margarete Sommer', geburtsdatum: '1961-04-12', strasse: 'Lindenweg 3', plz: '79098', ort: 'Freiburg' },
    });
    assert.ok(patient.ok, JSON.stringify(patient));
    const letter = await invoke(page, 'create_dokument', {
      dokument: { patientId: patient.value, betreff: 'Befundbericht', datum: '2024-05-02', status: 'entwurf' },
    });
    assert.ok(letter.ok, JSON.stringify(letter));

    // A new page has nothing cached yet.
    await page.goto(server.origin + '/#/');
    await page.reload();
    await page.getByText('Willkommen in Ihrer Praxisverwaltung').waitFor();
    const value = (title) => page.getByTestId(`counter-${title}`).getByTestId('counter-value');
    await page.waitForFunction(() => [...document.querySelectorAll('[data-testid=counter-value]')].some((e) => e.textContent === '1'));
    assert.equal(await value('Patienten').textContent(), '1');
    assert.equal(await value('Laufende Therapien').textContent(), '1', 'every new patient has a running therapy');

    await page.locator('main').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('Control+K');
    await page.getByPlaceholder('Suchen... (Patienten, Rechnungen, Dokumente)').fill('so');
    const entries = page.locator('.search-entry');
    await entries.filter({ hasText: 'Befundbericht' }).waitFor();
    const texts = await entries.evaluateAll((els) => els.map((e) => [...e.querySelectorAll('p')].map((p) => p.textContent)));
    assert.deepEqual(texts, [
      ['Margarete Sommer', 'Patient'],
      ['Therapie - Margarete Sommer', 'laufend'],
      ['Befundbericht', 'Margarete Sommer'],
    ]);
    await page.waitForTimeout(400); // the palette's opening transition, for the picture only
    await shot('search-results');
    await page.keyboard.press('Enter');
    await page.waitForURL(`**/#/patienten/${patient.value}`);
  });

  test('no policy violation and no page error', async () => {
    assert.deepEqual(await page.evaluate(() => window.__cspViolations), []);
    assert.deepEqual(problems, []);
  });
});
