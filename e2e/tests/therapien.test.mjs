// The therapy screens in Chromium against the test server: list with filter and
// search, a new therapy from the patient page, in-place edits, progress, deletion.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { dialog, inDays, invokeOk, notification } from '../lib/app.mjs';
import { startPageSession } from '../lib/chromium.mjs';
import { artifactsDir } from '../lib/env.mjs';

const PASSWORD = 'therapien-2024';
const german = (iso) => iso.split('-').reverse().join('.');
// The local day, as the page records dates.

describe('therapy screens', () => {
  let session, server, problems, page, annaId, ersteTherapie;
  const shot = async (name) => {
    await page.waitForTimeout(300); // transitions, for the picture only
    await page.screenshot({ path: path.join(artifactsDir, `${name}.png`), fullPage: true });
  };
  const cards = () => page.getByTestId('therapie-card');
  const ok = (cmd, args) => invokeOk(page, cmd, args);

  before(async () => {
    session = await startPageSession();
    ({ server, problems, page } = session);
    await mkdir(artifactsDir, { recursive: true });
    await page.goto(server.origin + '/');
    await dialog(page).getByText('Datenbank erstellen').waitFor();
    await ok('init_database', { password: PASSWORD });
    const address = { strasse: 'Hauptstr. 1', plz: '12345', ort: 'Berlin' };
    annaId = await ok('create_patient', { patient: { name: 'Anna Berg', geburtsdatum: '1980-04-01', ...address } });
    const otto = await ok('create_patient', { patient: { name: 'Otto Zeh', geburtsdatum: '1970-01-02', ...address } });
    // Anna's running therapy: 4 of 5 planned sessions used.
    ersteTherapie = (await ok('get_therapien_by_patient', { patientId: annaId }))[0];
    await ok('update_therapie', {
      id: ersteTherapie.id,
      therapie: { patientId: annaId, startDatum: '2024-01-10', status: 'laufend', geplanteSitzungen: 5, diagnoseIcd10: 'F32.1' },
    });
    for (let day = 1; day <= 4; day++) {
      const terminId = await ok('create_termin', { termin: { datum: `2024-02-0${day}`, uhrzeit: '09:00' } });
      await ok('create_sitzung', { sitzung: { terminId, therapieId: ersteTherapie.id, goaCode: '870' } });
    }
    const ottos = (await ok('get_therapien_by_patient', { patientId: otto }))[0];
    await ok('update_therapie', {
      id: ottos.id,
      therapie: { patientId: otto, startDatum: '2023-03-01', endDatum: '2023-12-01', status: 'beendet', diagnoseIcd10: 'F43.2' },
    });
    await page.reload();
    await page.getByText('Willkommen in Ihrer Praxisverwaltung').waitFor();
  });

  after(() => session?.close());

  test('the list: status filter and search in name and diagnosis', async () => {
    await page.getByRole('link', { name: 'Therapien' }).click();
    await page.getByText('2 Therapien').waitFor();
    const anna = cards().filter({ hasText: 'Anna Berg' });
    await anna.getByText('4 / 5').waitFor();
    await anna.getByText('F32.1').waitFor();
    await shot('therapien-liste');
    await page.getByText('Beendet', { exact: true }).first().click();
    await page.getByText('1 Therapie', { exact: true }).waitFor();
    await cards().filter({ hasText: 'Otto Zeh' }).getByText('Ende: 01.12.2023').waitFor();
    const search = page.getByPlaceholder('Suchen (Patient, Diagnose...)');
    await search.fill('f32');
    await page.getByText('Keine Treffer').waitFor();
    await page.getByText('Keine Therapien für diese Filterkriterien gefunden.').waitFor();
    await page
      .locator('label')
      .filter({ hasText: /^Alle$/ })
      .click();
    await page.getByText('1 Therapie', { exact: true }).waitFor();
    await cards().filter({ hasText: 'Anna Berg' }).waitFor();
    await search.fill('');
    await page.getByText('2 Therapien').waitFor();
  });

  test('a new therapy from the patient page: end date only when finished, planned count rule', async () => {
    await page.goto(`${server.origin}/#/patienten/${annaId}`);
    await page.getByRole('tab', { name: 'Therapien (1)' }).click();
    await page.getByRole('button', { name: 'Neue Therapie' }).first().click();
    const d = dialog(page);
    await d.getByText('Neue Therapie für Anna Berg').waitFor();
    assert.equal(await d.getByLabel('Startdatum').inputValue(), german(new Date().toLocaleDateString('sv-SE')));
    assert.equal(await d.getByLabel('Enddatum').count(), 0);
    await d.getByLabel('Status').click();
    await page.getByRole('option', { name: 'Beendet' }).click();
    await d.getByLabel('Enddatum').waitFor();
    await d.getByLabel('Geplante Sitzungen').fill('0');
    await d.getByLabel('Diagnose (ICD-10)').fill('F41.1');
    await d.getByRole('button', { name: 'Therapie anlegen' }).click();
    await d.getByText('Muss eine positive Zahl sein').waitFor();
    await shot('therapie-neu-regeln');
    await d.getByLabel('Status').click();
    await page.getByRole('option', { name: 'Laufend' }).click();
    await d.getByLabel('Geplante Sitzungen').fill('25');
    await d.getByRole('button', { name: 'Therapie anlegen' }).click();
    await notification(page, 'Therapie angelegt');
    await page.waitForURL(/#\/therapien\/\d+$/);
    await page.getByText('Anna Berg').first().waitFor();
    await page.getByText('0 / 25').waitFor();
    await page.getByText('Keine Sitzungen').waitFor();
    await shot('therapie-neu-detail');
  });

  test('in-place edits: finished without an end date, planned sessions emptied', async () => {
    await page.getByRole('button', { name: 'Status bearbeiten' }).click();
    await page.getByRole('combobox', { name: 'Status' }).click();
    await page.getByRole('option', { name: 'Beendet' }).click();
    await page.getByLabel('Enddatum').waitFor();
    await page.getByRole('button', { name: 'Speichern' }).click();
    await notification(page, 'Gespeichert');
    await page.getByText(`(bis ${german(inDays(0))})`).waitFor();

    await page.getByRole('button', { name: 'Geplante Sitzungen bearbeiten' }).click();
    await page.getByLabel('Geplante Sitzungen').fill('');
    await page.getByRole('button', { name: 'Speichern' }).click();
    await page.getByText('Nicht festgelegt').waitFor();
    await page.getByText('Legen Sie geplante Sitzungen fest, um den Fortschritt zu verfolgen.').waitFor();

    await page.getByRole('button', { name: 'Status bearbeiten' }).click();
    await page.getByRole('combobox', { name: 'Status' }).click();
    await page.getByRole('option', { name: 'Laufend' }).click();
    await page.getByRole('button', { name: 'Speichern' }).click();
    await page.waitForFunction(() => !document.body.textContent.includes('(bis '));
  });

  // A long-running therapy moves in with its real start: from the birth date (01.04.1980) on, a
  // two-digit year read within the patient's life up to a year from today.
  test('a start from the birth date on: 2017 is taken, a two-digit year read within the range', async () => {
    const id = Number(page.url().match(/#\/therapien\/(\d+)$/)[1]);
    const start = async (typed) => {
      await page.getByRole('button', { name: 'Startdatum bearbeiten' }).click();
      await page.getByLabel('Startdatum').fill(typed);
      await page.keyboard.press('Tab');
      return page.getByLabel('Startdatum').inputValue();
    };
    // 01.03.1980, not 2080: a month before the birth date, and named so.
    await start('1.3.80');
    await page.getByText('Das Datum darf nicht vor dem 01.04.1980 liegen').waitFor();
    await page.getByRole('button', { name: 'Speichern' }).click();
    await notification(page, 'Fehler');
    assert.notEqual((await ok('get_therapie', { id })).startDatum, '1980-03-01');
    await page.getByRole('button', { name: 'Abbrechen' }).click();

    assert.equal(await start('6.2.17'), '06.02.2017');
    await page.getByRole('button', { name: 'Speichern' }).click();
    await page.getByText('06.02.2017').waitFor();
    assert.equal((await ok('get_therapie', { id })).startDatum, '2017-02-06');
  });

  test('progress near the limit, sessions, and deletion with what goes with it', async () => {
    await page.goto(`${server.origin}/#/therapien/${ersteTherapie.id}`);
    await page.getByTestId('sitzungen-verwendet').getByText('4 / 5').waitFor();
    await page.getByText('Das Sitzungskontingent ist fast aufgebraucht.').waitFor();
    await page.getByText('Sitzungen (4)').waitFor();
    assert.equal(await page.getByTestId('sitzung-card').count(), 4);
    assert.ok(await page.getByRole('button', { name: 'Neue Sitzung' }).isDisabled());
    await shot('therapie-detail');

    await page.getByRole('button', { name: 'Löschen' }).click();
    const d = dialog(page);
    await d.getByText('"Therapie von Anna Berg"').waitFor();
    await d.getByText('4 Sitzung(en)').waitFor();
    await d.getByText('4 Termin(e)').waitFor();
    await shot('therapie-loeschen');
    await d.getByRole('button', { name: 'Löschen' }).click();
    await notification(page, 'Therapie gelöscht');
    await page.waitForURL(/#\/therapien$/);
    await page.getByText('2 Therapien').waitFor();
    assert.equal((await ok('get_termine_by_date_range', { startDate: '2024-02-01', endDate: '2024-02-29' })).length, 0);
  });

  test('a therapy that does not exist, and an address without a number, are told as not found', async () => {
    for (const address of ['#/therapien/9999', '#/therapien/abc']) {
      await page.goto(`${server.origin}/${address}`);
      await page.getByTestId('record-missing').getByRole('heading', { name: 'Therapie nicht gefunden' }).waitFor();
      assert.equal(await page.getByText('konnte nicht geladen werden', { exact: false }).count(), 0, address);
      await page.getByRole('button', { name: 'Zurück' }).click();
      await page.waitForURL(/#\/therapien$/);
    }
  });

  test('no policy violation and no page error', async () => {
    assert.deepEqual(await page.evaluate(() => window.__cspViolations), []);
    assert.deepEqual(problems, []);
  });
});
