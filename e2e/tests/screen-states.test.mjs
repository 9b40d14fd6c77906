// What a user sees when reads fail or are slow, in-place rules, local days,
// unknown addresses, a screen that throws, and keyboard-only editing; Chromium
// against the test server, with single commands failed or held in the browser.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { dialog, invokeOk, notification, recordCommands } from '../lib/app.mjs';
import { launchChromium, pageContext } from '../lib/chromium.mjs';
import { startTestServer } from '../lib/testserver.mjs';

const PASSWORD = 'zustaende-2024';
const INVOKE = '/__velmoran/invoke';
const FAILURE = { ok: false, value: { type: 'DatabaseConnection' } };
const EMPTY_TEXTS = ['0 Patienten', 'Keine Patienten', 'Keine Therapien', 'Keine Termine für heute', 'Keine offenen Rechnungen'];

const DASHBOARD_READS = ['get_dashboard_summary', 'get_termine_by_date_range'];

const commandOf = (request) => {
  try {
    return JSON.parse(request.postData() ?? '{}').cmd;
  } catch {
    return undefined;
  }
};

/**
 * Routes the page's commands: `fail` answers the named ones with an error,
 * `hold` keeps them until released; every other command goes through.
 */
async function steer(page) {
  const failing = new Set();
  const held = new Map();
  await page.route(`**${INVOKE}`, async (route) => {
    const cmd = commandOf(route.request());
    if (failing.has(cmd)) return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(FAILURE) });
    if (held.has(cmd)) {
      await held.get(cmd);
      return route.fallback();
    }
    return route.fallback();
  });
  return {
    fail: (...cmds) => cmds.forEach((c) => failing.add(c)),
    heal: () => failing.clear(),
    hold(...cmds) {
      let release;
      const gate = new Promise((r) => (release = r));
      cmds.forEach((c) => held.set(c, gate));
      return () => {
        cmds.forEach((c) => held.delete(c));
        release();
      };
    },
  };
}

/**
 * None of the empty-state texts or zero counts shows until `during` calls the
 * stop it is given (before the read may answer: then zeros can be true).
 */
async function neverEmpty(page, during) {
  const seen = [];
  let watching = true;
  let inFlight = Promise.resolve();
  const look = async () => {
    for (const text of EMPTY_TEXTS)
      if (
        (await page
          .getByText(text, { exact: true })
          .count()
          .catch(() => 0)) > 0 &&
        watching
      )
        seen.push(text);
    const zero = await page
      .getByTestId('counter-value')
      .filter({ hasText: /^0$/ })
      .count()
      .catch(() => 0);
    if (zero > 0 && watching) seen.push('counter 0');
  };
  const watch = setInterval(() => (inFlight = inFlight.then(look)), 50);
  const stop = async () => {
    clearInterval(watch);
    await inFlight;
    await look();
    watching = false;
  };
  try {
    await during(stop);
  } finally {
    clearInterval(watch);
    watching = false;
  }
  assert.deepEqual([...new Set(seen)], []);
}

describe('screen states', () => {
  let server, browser, context, problems, page, routes, patientId, therapieId;
  const ok = (cmd, args) => invokeOk(page, cmd, args);
  // A screen loaded afresh, with nothing in the page's cache.
  const openFresh = async (hash) => {
    await page.goto(`${server.origin}/#${hash}`);
    await page.reload();
  };

  before(async () => {
    server = await startTestServer();
    browser = await launchChromium();
    ({ context, problems } = await pageContext(browser, server));
    page = await context.newPage();
    page.setDefaultTimeout(30000);
    routes = await steer(page);
    await page.goto(server.origin + '/');
    await dialog(page).getByText('Datenbank erstellen').waitFor();
    await ok('init_database', { password: PASSWORD });
    patientId = await ok('create_patient', {
      patient: { name: 'Anna Berg', geburtsdatum: '1980-04-01', strasse: 'Hauptstr. 1', plz: '12345', ort: 'Berlin', telefon: '030 1' },
    });
    therapieId = (await ok('get_therapien_by_patient', { patientId }))[0].id;
    await page.reload();
    await page.getByText('Willkommen in Ihrer Praxisverwaltung').waitFor();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  test('failed reads show the error with "Erneut versuchen", which loads the data once the read works', async () => {
    for (const [hash, cmds, loaded] of [
      ['/patienten', ['get_patients'], () => page.getByText('1 Patient', { exact: true })],
      ['/therapien', ['get_therapien'], () => page.getByTestId('therapie-card').filter({ hasText: 'Anna Berg' })],
      ['/', DASHBOARD_READS, () => page.getByTestId('counter-Patienten').getByText('1', { exact: true })],
    ]) {
      routes.fail(...cmds);
      await neverEmpty(page, async (stop) => {
        await openFresh(hash);
        const view = page.getByTestId('error-view').first();
        await view.getByText('Verbindungsfehler').waitFor();
        await view.getByText('Verbindung zur Datenbank fehlgeschlagen.', { exact: false }).waitFor();
        await stop();
        routes.heal();
        await view.getByRole('button', { name: 'Erneut versuchen' }).click();
        await loaded().first().waitFor();
      });
      assert.equal(await page.getByTestId('error-view').count(), 0, hash);
    }
  });

  test('slow reads show the loading state, never an empty practice', async () => {
    for (const [hash, cmds, loaded] of [
      ['/patienten', ['get_patients'], () => page.getByText('1 Patient', { exact: true })],
      ['/therapien', ['get_therapien'], () => page.getByTestId('therapie-card')],
      ['/', DASHBOARD_READS, () => page.getByTestId('counter-Patienten').getByText('1', { exact: true })],
    ]) {
      const release = routes.hold(...cmds);
      await neverEmpty(page, async (stop) => {
        await openFresh(hash);
        await page.getByText('geladen...', { exact: false }).first().waitFor();
        await page.waitForTimeout(400); // the screen keeps waiting on the held read
        await stop();
        release();
        await loaded().first().waitFor();
      });
    }
  });

  test('in place, the form rules refuse a bad postcode in the red "Fehler" notification; nothing is saved', async () => {
    await page.goto(`${server.origin}/#/patienten/${patientId}`);
    await page.getByRole('heading', { name: 'Anna Berg' }).waitFor();
    const sent = recordCommands(page);
    await page.getByRole('button', { name: 'Adresse bearbeiten' }).click();
    await page.getByLabel('PLZ').fill('1');
    await page.getByRole('button', { name: 'Speichern' }).click();
    const note = page.locator('.mantine-Notification-root').filter({ hasText: 'PLZ muss 5 Ziffern haben' });
    await note.getByText('Fehler', { exact: true }).waitFor();
    // Saving again replaces the notice instead of adding one.
    await page.getByRole('button', { name: 'Speichern' }).click();
    await page.waitForTimeout(300);
    assert.equal(await note.count(), 1);
    assert.ok(!sent.includes('update_patient'));
    assert.equal((await ok('get_patient', { id: patientId })).plz, '12345');
    await page.keyboard.press('Escape');
    await page.getByText('Hauptstr. 1, 12345 Berlin').waitFor();
  });

  test("keyboard only: a patient's phone edited with Tab, typing and Enter", async () => {
    await page.reload();
    await page.getByRole('heading', { name: 'Anna Berg' }).waitFor();
    const trigger = page.getByRole('button', { name: 'Telefon bearbeiten' });
    for (let i = 0; i < 60 && !(await trigger.evaluate((el) => el === document.activeElement)); i++) await page.keyboard.press('Tab');
    assert.ok(await trigger.evaluate((el) => el === document.activeElement), 'the edit button is reached with Tab');
    await trigger.evaluate(
      (el) =>
        new Promise((done) => {
          const check = () => (getComputedStyle(el).opacity === '1' ? done() : requestAnimationFrame(check));
          check();
        }),
    ); // visible while focused, not only on hover
    assert.notEqual(await trigger.evaluate((el) => getComputedStyle(el).outlineStyle), 'none', 'with a focus ring');
    await page.keyboard.press('Enter');
    const input = page.getByLabel('Telefon');
    await input.waitFor();
    assert.ok(await input.evaluate((el) => el === document.activeElement), 'the editor takes the focus');
    await page.keyboard.press('ControlOrMeta+a');
    await page.keyboard.type('0731 4711');
    await page.keyboard.press('Enter');
    await notification(page, 'Gespeichert');
    await page.getByText('0731 4711').waitFor();
    assert.equal((await ok('get_patient', { id: patientId })).telefon, '0731 4711');
  });

  test('an unknown address and a screen that throws stay inside the shell, in German', async () => {
    await page.goto(`${server.origin}/#/gibt-es-nicht`);
    await page.getByRole('heading', { name: 'Seite nicht gefunden' }).waitFor();
    await page.getByRole('link', { name: 'Patienten' }).waitFor();
    await page.getByRole('button', { name: 'Zum Dashboard' }).click();
    await page.getByText('Willkommen in Ihrer Praxisverwaltung').waitFor();

    // A reply of the wrong shape makes the therapy list throw while it renders.
    await page.route(`**${INVOKE}`, (route) =>
      commandOf(route.request()) === 'get_therapien'
        ? route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ok: true, value: { kaputt: true } }) })
        : route.fallback(),
    );
    await openFresh('/therapien');
    const view = page.getByTestId('error-view');
    await view.getByText('Diese Ansicht konnte nicht angezeigt werden').waitFor();
    await view.getByRole('button', { name: 'Neu laden' }).waitFor();
    await page.getByRole('link', { name: 'Patienten' }).click();
    await page.getByText('1 Patient', { exact: true }).waitFor();
    problems.length = 0; // the thrown screen logged its error on purpose
  });

  test('no policy violation and no page error', async () => {
    assert.deepEqual(await page.evaluate(() => window.__cspViolations), []);
    assert.deepEqual(problems, []);
  });
});

describe('local days at half past midnight in Germany', () => {
  let server, browser, page;

  before(async () => {
    server = await startTestServer();
    browser = await launchChromium();
    const { context } = await pageContext(browser, server);
    await context.close();
    const berlin = await browser.newContext({ viewport: { width: 1000, height: 800 }, locale: 'de-DE', timezoneId: 'Europe/Berlin' });
    await berlin.addCookies([{ name: 'velmoran-token', value: server.token, url: server.origin, httpOnly: true, sameSite: 'Strict' }]);
    page = await berlin.newPage();
    page.setDefaultTimeout(30000);
    // 00:30 in Berlin is 22:30 of the day before in UTC.
    await page.clock.setFixedTime(new Date('2026-06-16T00:30:00+02:00'));
    await page.goto(server.origin + '/');
    await dialog(page).getByText('Datenbank erstellen').waitFor();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  test('a consent and a therapy end are recorded with the local date', async () => {
    const ok = (cmd, args) => invokeOk(page, cmd, args);
    await ok('init_database', { password: PASSWORD });
    const patientId = await ok('create_patient', {
      patient: { name: 'Anna Berg', geburtsdatum: '1980-04-01', strasse: 'Hauptstr. 1', plz: '12345', ort: 'Berlin' },
    });
    const therapie = (await ok('get_therapien_by_patient', { patientId }))[0];
    await page.goto(`${server.origin}/#/patienten/${patientId}`);
    await page.reload();
    await page.getByRole('heading', { name: 'Anna Berg' }).waitFor();
    await page.getByRole('tab', { name: 'Einwilligungen' }).click();
    const row = page.getByTestId('einwilligung-schweigepflicht');
    await row.getByRole('checkbox').click();
    await row.getByText('Erteilt am 16.06.2026').waitFor();
    const status = await ok('get_einwilligungs_status', { patientId });
    assert.equal(status.schweigepflicht.erteiltAm, '2026-06-16');

    await page.goto(`${server.origin}/#/therapien/${therapie.id}`);
    await page.getByRole('button', { name: 'Status bearbeiten' }).click();
    await page.getByRole('combobox', { name: 'Status' }).click();
    await page.getByRole('option', { name: 'Beendet' }).click();
    await page.getByRole('button', { name: 'Speichern' }).click();
    await page.getByText('(bis 16.06.2026)').waitFor();
    assert.equal((await ok('get_therapie', { id: therapie.id })).endDatum, '2026-06-16');
  });
});
