// axe-core's WCAG 2 A and AA rules over every route of the page with the demo data and a few
// invoices, dunning letters and letters beside it, in Chromium against the test server. Any
// violation fails the flow with the rule, the element and axe's summary.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { after, before, describe, test } from 'node:test';

import { dialog, inDays, invokeOk, issuedDaysAgo, leaveTo, notificationsClosed, sessionLine } from '../lib/app.mjs';
import { startPageSession } from '../lib/chromium.mjs';

const PASSWORD = 'barrierefrei-2024';
const TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'];
const LOADING = /wird geladen|werden geladen/;

const axeSource = readFile(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const daysAgo = (n) => inDays(-n);

describe('accessibility', () => {
  let session, page, ids;
  const ok = (cmd, args) => invokeOk(page, cmd, args);

  // The violations axe finds in the page as it is now, one line per element.
  const violations = async () => {
    if (!(await page.evaluate(() => typeof window.axe !== 'undefined'))) await page.addScriptTag({ content: await axeSource });
    const found = await page.evaluate(
      (tags) =>
        window.axe
          .run(document, { runOnly: { type: 'tag', values: tags }, resultTypes: ['violations'] })
          .then((r) =>
            r.violations.flatMap((v) => v.nodes.map((n) => `${v.id}: ${n.target.join(' ')} ${n.html.slice(0, 200)} — ${n.failureSummary}`)),
          ),
      TAGS,
    );
    return found;
  };

  // Colours are checked as they settle: no transition or finite animation still runs (a
  // spinner's endless one never ends).
  const transitionsEnded = () =>
    page.waitForFunction(() =>
      document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity),
    );

  // Opens the route and waits until its screen is shown (a screen loads with its route, the
  // previous one staying until then), its reads have answered and its transitions have ended.
  const visit = async (hash) => {
    const shown = () => ({ hash: window.location.hash || '#/', main: document.querySelector('main')?.innerHTML ?? '' });
    const before = await page.evaluate(shown);
    await page.evaluate((h) => (window.location.hash = h), hash);
    if (before.hash !== hash) await page.waitForFunction((old) => (document.querySelector('main')?.innerHTML ?? '') !== old, before.main);
    await page.waitForFunction((re) => !new RegExp(re).test(document.body.innerText), LOADING.source);
    await transitionsEnded();
  };

  before(async () => {
    session = await startPageSession({ contextOptions: { bypassCSP: true } });
    page = session.page;
    await page.goto(session.server.origin + '/');
    await dialog(page).getByText('Datenbank erstellen').waitFor();
  });

  after(() => session?.close());

  test('the gate passes before the database exists', async () => {
    assert.deepEqual(await violations(), []);
  });

  test('every route passes with demo data', async () => {
    await ok('init_database', { password: PASSWORD });
    await ok('seed_database');
    const patients = await ok('get_patients');
    const therapien = await ok('get_therapien');
    const sitzungen = await ok('get_sitzungen');
    const patient = patients[0];
    // A sent invoice overdue with a dunning letter, a draft, a paid one and a letter.
    const sent = await issuedDaysAgo(page, session.server, 60, patient.id, [2.3, 2.3]);
    await session.server.setNow(`${daysAgo(30)}T10:00:00`);
    await ok('create_mahnung', {
      mahnung: { rechnungId: sent.id, mahnstufe: 1, mahndatum: daysAgo(30), faelligBis: daysAgo(16), mahngebuehr: 0 },
    });
    await session.server.setNow();
    const draft = await ok('create_rechnung', { rechnung: { patientId: patients[1].id, rechnungsdatum: daysAgo(1) } });
    await ok('create_rechnungs_position', { position: await sessionLine(ok, draft, patients[1].id, daysAgo(1), 1) });
    const paid = await issuedDaysAgo(page, session.server, 20, patient.id, [1]);
    await ok('change_rechnung_status', { id: paid.id, newStatus: 'bezahlt' });
    const brief = await ok('create_dokument', {
      dokument: {
        patientId: patient.id,
        empfaenger: 'Dr. Hausarzt',
        betreff: 'Befundbericht',
        inhalt: 'Sehr geehrte Kollegin,',
        datum: daysAgo(2),
        status: 'entwurf',
      },
    });
    // A blocker today, in the week and day view.
    await ok('create_termin', { termin: { datum: inDays(0), uhrzeit: '12:00', dauer: 60, notiz: 'Teamsitzung' } });
    await page.reload();
    await page.getByRole('link', { name: 'Dashboard' }).waitFor();

    const therapie = therapien.find((t) => t.status === 'laufend') ?? therapien[0];
    const sitzung = sitzungen[0];
    const routes = [
      '/',
      '/kalender',
      '/patienten',
      '/patienten/neu',
      `/patienten/${patient.id}`,
      '/therapien',
      `/therapien/${therapie.id}`,
      '/sitzungen',
      `/sitzungen/${sitzung.id}`,
      `/sitzungen/${sitzung.id}/dokumentation`,
      '/rechnungen',
      '/rechnungen/neu',
      `/rechnungen/${sent.id}`,
      '/dokumente',
      '/dokumente/neu',
      `/dokumente/${brief}`,
      '/einstellungen',
    ];
    const failures = [];
    for (const route of routes) {
      await visit(`#${route}`);
      for (const v of await violations()) failures.push(`${route} ${v}`);
    }
    // The calendar's month view and day view have labels of their own.
    await visit('#/kalender');
    for (const view of ['Monat', 'Tag']) {
      await page.getByText(view, { exact: true }).click();
      // Checked once the view asked for is drawn with its appointments, not the one before it.
      await page.waitForFunction(
        (v) =>
          !document.querySelector('.kal-cover') &&
          (v === 'Monat'
            ? !!document.querySelector('[data-testid=month-view]')
            : document.querySelectorAll('[data-testid=week-view] .kal-day').length === 1),
        view,
      );
      await transitionsEnded();
      for (const v of await violations()) failures.push(`/kalender (${view}) ${v}`);
    }
    assert.deepEqual(failures, [], `${failures.length} violations:\n${failures.join('\n')}`);
    ids = { patient: patient.id, sent };
  });

  // The states nobody sees as a screen first opens: every dialog, the preview, every settings
  // tab and notices of each colour, each checked while it shows.
  test('dialogs, notifications, settings tabs and the preview pass', async () => {
    const failures = [];
    const check = async (what) => {
      await transitionsEnded();
      for (const v of await violations()) failures.push(`${what}: ${v}`);
    };
    const closeDialog = async () => {
      await page.keyboard.press('Escape');
      await dialog(page).first().waitFor({ state: 'detached' });
    };
    const clearNotices = () => notificationsClosed(page);
    const button = (name) => page.getByRole('button', { name, exact: true });

    await visit(`#/patienten/${ids.patient}`);
    await page.getByRole('tab', { name: /^Therapien/ }).click();
    await button('Neue Therapie').click();
    await dialog(page).waitFor();
    await check('Neue Therapie');
    await closeDialog();

    // The list holds the fixture's patient, so its card's menu is there to open.
    await visit('#/patienten');
    await page.getByRole('button', { name: 'Aktionen' }).first().click();
    await page.getByRole('menuitem', { name: 'Löschen' }).first().click();
    await dialog(page).waitFor();
    await check('Patient löschen');
    await closeDialog();

    await visit('#/kalender');
    await button('Neuer Termin').click();
    await dialog(page).waitFor();
    await check('Neuer Termin');
    // The question before typed input goes.
    await page.getByLabel('Notiz (optional)').fill('Befund mitbringen');
    await page.keyboard.press('Escape');
    await page.getByText('Ungespeicherte Änderungen verwerfen?').waitFor();
    await check('Ungespeicherte Änderungen verwerfen?');
    await button('Verwerfen').click();
    await dialog(page).first().waitFor({ state: 'detached' });

    await visit(`#/rechnungen/${ids.sent.id}`);
    await button('Ansicht').first().click();
    await page.locator('.preview-page, [data-preview-page], svg').first().waitFor();
    await page.waitForFunction(() => !/Lade Vorschau/.test(document.body.innerText));
    await check('Vorschau');
    await closeDialog();
    await button('2. Mahnung erstellen').click();
    await dialog(page).waitFor();
    await check('2. Mahnung erstellen');
    await closeDialog();

    // A field's message in the wizard's striped table of positions: a single fee it may not bill.
    const [laufend] = (await ok('get_therapien_by_patient', { patientId: ids.patient })).filter((t) => t.status === 'laufend');
    if (laufend) {
      const terminId = await ok('create_termin', { termin: { datum: inDays(-1), uhrzeit: '15:00' } });
      const sitzungId = await ok('create_sitzung', { sitzung: { terminId, therapieId: laufend.id, goaCode: '870' } });
      await visit(`#/rechnungen/neu?patientId=${ids.patient}&sitzungen=${sitzungId}&schritt=3`);
      await page.getByLabel('Einzelbetrag').first().fill('50');
      await page.getByText('Der Einzelbetrag ist die GOÄ-Gebühr', { exact: false }).first().waitFor();
      await check('Einzelbetrag mit Fehler');
      await leaveTo(page, '#/');
    } else failures.push('no running therapy of the patient for the positions');

    await page.keyboard.press('Control+k');
    await dialog(page).waitFor();
    await check('Schnellsuche');
    await closeDialog();

    await visit('#/einstellungen');
    for (const tab of ['Praxis', 'GOÄ-Tarife', 'Backup', 'Updates', 'Sicherheit', 'Templates', 'Support']) {
      await page.getByRole('tab', { name: tab, exact: true }).click();
      await page.waitForFunction((re) => !new RegExp(re).test(document.body.innerText), LOADING.source);
      await check(`Einstellungen ${tab}`);
    }
    await page.getByRole('tab', { name: 'GOÄ-Tarife', exact: true }).click();
    await button('Neuer Tarif').click();
    await dialog(page).waitFor();
    await check('Neuer Tarif');
    await closeDialog();

    // A green and a red notice.
    await page.getByRole('tab', { name: 'Praxis', exact: true }).click();
    await button('Speichern').click();
    await page.locator('.mantine-Notification-root').first().waitFor();
    await check('Notiz grün');
    await clearNotices();
    await page.getByRole('tab', { name: 'Support', exact: true }).click();
    await page
      .getByRole('button', { name: /Ticket/ })
      .first()
      .click();
    await page.locator('.mantine-Notification-root').first().waitFor();
    await check('Notiz rot');
    await clearNotices();

    assert.deepEqual(failures, [], `${failures.length} violations:\n${failures.join('\n')}`);
  });
});
