// The session screens in Chromium against the test server: the list with its
// badges, filters, search and deletion; the session page with its GOÄ code and
// billing; the documentation written in the editor and read back after a reload.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { dialog, invokeOk, localIso, notification, pageTimerRan } from '../lib/app.mjs';
import { startPageSession } from '../lib/chromium.mjs';
import { artifactsDir } from '../lib/env.mjs';

const PASSWORD = 'sitzungen-2024';
const iso = localIso;

describe('session screens', () => {
  let session, server, problems, page, anna, otto, erste, kuenftig, abgerechnet;
  const shot = async (name) => {
    await page.waitForTimeout(300); // transitions, for the picture only
    await page.screenshot({ path: path.join(artifactsDir, `${name}.png`), fullPage: true });
  };
  const ok = (cmd, args) => invokeOk(page, cmd, args);
  const newSession = async (patientId, datum, goaCode = '870') => {
    const therapieId = (await ok('get_therapien_by_patient', { patientId }))[0].id;
    const terminId = await ok('create_termin', { termin: { datum, uhrzeit: '09:00', dauer: 50 } });
    return ok('create_sitzung', { sitzung: { terminId, therapieId, goaCode } });
  };
  const cards = () => page.getByTestId('sitzung-card');
  const count = () => page.getByTestId('sitzungen-count');
  const address = { strasse: 'Hauptstr. 1', plz: '12345', ort: 'Berlin' };

  before(async () => {
    session = await startPageSession();
    ({ server, problems, page } = session);
    await mkdir(artifactsDir, { recursive: true });
    await page.goto(server.origin + '/');
    await dialog(page).getByText('Datenbank erstellen').waitFor();
    await ok('init_database', { password: PASSWORD });
    anna = await ok('create_patient', { patient: { name: 'Anna Berg', geburtsdatum: '1980-04-01', ...address } });
    otto = await ok('create_patient', { patient: { name: 'Otto Zeh', geburtsdatum: '1970-01-02', ...address } });
    erste = await newSession(anna, '2024-05-10');
    await page.reload();
    await page.getByText('Willkommen in Ihrer Praxisverwaltung').waitFor();
  });

  after(() => session?.close());

  test('one session with its badges', async () => {
    await page.getByRole('link', { name: 'Sitzungen' }).click();
    await count().getByText('1 Sitzung', { exact: true }).waitFor();
    const card = cards().first();
    await card.getByText('Anna Berg').waitFor();
    await card.getByText('10.05.2024 09:00 Uhr').waitFor();
    for (const badge of ['870', 'Nicht abgerechnet', 'Ohne Doku']) await card.getByText(badge, { exact: true }).waitFor();
  });

  test('filters, search from two characters, and deleting only what is not billed', async () => {
    const next = new Date();
    next.setDate(next.getDate() + 20);
    kuenftig = await newSession(anna, iso(next));
    abgerechnet = await newSession(otto, '2024-04-02', '861');
    const rechnungId = await ok('create_rechnung', { rechnung: { patientId: otto, rechnungsdatum: '2024-04-30' } });
    await ok('create_rechnungs_position', {
      position: {
        rechnungId,
        sitzungId: abgerechnet,
        beschreibung: '861 - Sitzung',
        einzelbetrag: 40.22,
        steigerungsfaktor: 1,
        betrag: 40.22,
      },
    });
    await page.reload();
    await count().getByText('3 Sitzungen').waitFor();
    await cards().filter({ hasText: 'Geplant' }).waitFor();
    assert.equal(await cards().filter({ hasText: 'Geplant' }).getByText('Ohne Doku').count(), 0);

    await page.getByText('Nicht abgerechnet', { exact: true }).first().click();
    await count().getByText('1 Sitzung', { exact: true }).waitFor();
    await cards().filter({ hasText: '10.05.2024' }).waitFor();
    await page
      .locator('label')
      .filter({ hasText: /^Abgerechnet$/ })
      .click();
    await count().getByText('1 Sitzung', { exact: true }).waitFor();
    await cards().filter({ hasText: 'Otto Zeh' }).waitFor();
    await page
      .locator('label')
      .filter({ hasText: /^Alle$/ })
      .first()
      .click();

    const search = page.getByPlaceholder('Suchen (Patient, GOÄ-Code...)');
    await search.fill('z');
    await pageTimerRan(page, 300); // the list's wait after the last key
    await count().getByText('3 Sitzungen').waitFor();
    await search.fill('ze');
    await count().getByText('1 Sitzung', { exact: true }).waitFor();
    await search.fill('xy');
    await page.getByText('Keine Treffer').waitFor();
    await page.getByText('Keine Sitzungen für diese Filterkriterien gefunden.').waitFor();
    await search.fill('');
    await count().getByText('3 Sitzungen').waitFor();
    await shot('sitzungen-liste');

    await cards().filter({ hasText: 'Otto Zeh' }).getByRole('button', { name: 'Aktionen' }).click();
    await page.getByRole('menuitem', { name: 'Anzeigen' }).waitFor();
    assert.equal(await page.getByRole('menuitem', { name: 'Löschen' }).count(), 0);
    await page.keyboard.press('Escape');

    await cards().filter({ hasText: '10.05.2024' }).getByRole('button', { name: 'Aktionen' }).click();
    await page.getByRole('menuitem', { name: 'Löschen' }).click();
    const d = dialog(page);
    await d.getByText('Möchten Sie diese Sitzung wirklich löschen?').waitFor();
    await d.getByText('"Sitzung vom 2024-05-10"').waitFor();
    await d.getByRole('button', { name: 'Löschen' }).click();
    await notification(page, 'Sitzung gelöscht');
    await count().getByText('2 Sitzungen').waitFor();
    assert.deepEqual(await ok('get_termine_by_date_range', { startDate: '2024-05-10', endDate: '2024-05-10' }), []);
  });

  test('a billed session shows the blue alert and keeps its GOÄ code', async () => {
    await page.goto(`${server.origin}/#/sitzungen/${abgerechnet}`);
    await page.getByText('Diese Sitzung wurde bereits abgerechnet und kann nicht mehr bearbeitet werden.').waitFor();
    await page.getByText('Rechnungsnummer').waitFor();
    assert.equal(await page.getByRole('button', { name: 'GOÄ-Code bearbeiten' }).count(), 0);
    await page.getByRole('button', { name: 'Dokumentieren' }).waitFor();
    await shot('sitzung-abgerechnet');
  });

  test('the GOÄ code is changed while unbilled, with Enter', async () => {
    await page.goto(`${server.origin}/#/sitzungen/${kuenftig}`);
    await page.getByText('Noch nicht abgerechnet').waitFor();
    await page.getByRole('button', { name: 'GOÄ-Code bearbeiten' }).click();
    const select = page.getByRole('combobox', { name: 'GOÄ-Code' });
    await select.click();
    await page.getByRole('option', { name: /^861 - / }).click();
    await select.press('Enter');
    await notification(page, 'GOÄ-Code aktualisiert');
    assert.equal((await ok('get_sitzung', { id: kuenftig })).goaCode, '861');
  });

  test('documenting: the editor, saving, back, and the text after a reload', async () => {
    await page.goto(`${server.origin}/#/sitzungen/${kuenftig}`);
    await page.getByText('Keine Dokumentation vorhanden').waitFor();
    await page.getByRole('button', { name: 'Dokumentieren' }).click();
    await page.waitForURL(/#\/sitzungen\/\d+\/dokumentation$/);
    const placeholder = 'Sitzungsverlauf, Interventionen, Beobachtungen, Fortschritte, weitere Planung...';
    await page.getByText(placeholder).waitFor();
    await page.getByText('Zeichen: 0').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Diktieren' }).count(), 0);
    const editor = page.getByRole('textbox', { name: placeholder });
    await editor.click();
    await page.keyboard.type('Stimmung stabil <gut>');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await page.keyboard.type('Plan: weiter so');
    await page.getByText('Zeichen: 38').waitFor();
    await shot('sitzung-dokumentation');
    await page.getByRole('button', { name: 'Speichern' }).click();
    await notification(page, 'Dokumentation gespeichert');
    await page.waitForURL(new RegExp(`#/sitzungen/${kuenftig}$`));
    const stored = 'Stimmung stabil <gut>\n\nPlan: weiter so';
    assert.equal((await ok('get_sitzung', { id: kuenftig })).dokumentation, stored);
    await page.reload();
    assert.equal(await page.getByRole('textbox', { name: 'Dokumentation' }).inputValue(), stored);
    await page.getByRole('button', { name: 'Dokumentieren' }).click();
    await page.getByText('Zeichen: 38').waitFor();
    assert.equal(await editor.evaluate((el) => el.querySelectorAll('div').length), 3);
    await page.getByRole('button', { name: 'Zurück' }).click();
    await page.waitForURL(new RegExp(`#/sitzungen/${kuenftig}$`));

    // A past session documented shows the green badge in the list.
    await page.getByRole('link', { name: 'Sitzungen' }).click();
    const billed = await ok('get_sitzung', { id: abgerechnet });
    await ok('update_sitzung', {
      id: abgerechnet,
      sitzung: { terminId: billed.terminId, therapieId: billed.therapieId, goaCode: '861', dokumentation: 'Verlauf' },
    });
    await page.reload();
    await cards().filter({ hasText: 'Otto Zeh' }).getByText('Dokumentiert', { exact: true }).waitFor();
  });

  test('a slow read shows the loading state and a failed one the error, never an empty list', async () => {
    let release;
    const held = new Promise((r) => (release = r));
    const slow = async (route) => {
      if (!/"get_sitzungen_seite"/.test(route.request().postData() ?? '')) return route.fallback();
      await held;
      await route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: false, value: { type: 'DatabaseConnection' } }) });
    };
    await page.route('**/__velmoran/invoke', slow);
    await page.reload();
    await page.getByText('Sitzungen werden geladen...').waitFor();
    assert.equal(await page.getByText('Keine Sitzungen').count(), 0);
    assert.equal(await count().count(), 0);
    release();
    await page.getByText('Verbindung zur Datenbank fehlgeschlagen. Bitte starten Sie die Anwendung neu.').waitFor();
    assert.equal(await page.getByText('Keine Sitzungen').count(), 0);
    await page.unroute('**/__velmoran/invoke', slow);
    await page.getByRole('button', { name: 'Erneut versuchen' }).click();
    await count().getByText('2 Sitzungen').waitFor();
    assert.deepEqual(
      problems.filter((p) => !/Failed to load resource/.test(p)),
      [],
    );
  });
});
