// The patient screens in Chromium against the test server: list and search,
// a new patient with its first therapy, in-place edits, consents, deletion.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { dialog, inDays, invoke, invokeOk, notification, pageTimerRan, recordCommands, sessionLine } from '../lib/app.mjs';
import { startPageSession } from '../lib/chromium.mjs';
import { artifactsDir, until } from '../lib/env.mjs';

const PASSWORD = 'patienten-2024';
// The local day, as the page records dates.
const german = (iso) => iso.split('-').reverse().join('.');

const SOMMER = {
  name: 'Margarete Sommer',
  geburtsdatum: '1961-02-03',
  strasse: 'Lindenweg 4',
  plz: '50667',
  ort: 'Köln',
  telefon: '0221 998877',
};
const ADLER = { name: 'Bernd Adler', geburtsdatum: '1975-07-08', strasse: 'Am Markt 1', plz: '10115', ort: 'Berlin' };

describe('patient screens', () => {
  let session, server, problems, page, sent;
  const shot = async (name) => {
    await page.waitForTimeout(300); // transitions, for the picture only
    await page.screenshot({ path: path.join(artifactsDir, `${name}.png`), fullPage: true });
  };
  const card = (name) => page.getByTestId('patient-card').filter({ hasText: name });

  before(async () => {
    session = await startPageSession();
    ({ server, problems, page } = session);
    sent = [];
    await mkdir(artifactsDir, { recursive: true });
    await page.goto(server.origin + '/');
    await dialog(page).getByText('Datenbank erstellen').waitFor();
    assert.ok((await invoke(page, 'init_database', { password: PASSWORD })).ok);
    for (const p of [SOMMER, ADLER]) assert.ok((await invoke(page, 'create_patient', { patient: p })).ok);
    await page.reload();
    await page.getByText('Willkommen in Ihrer Praxisverwaltung').waitFor();
    sent = recordCommands(page);
  });

  after(() => session?.close());

  test('the list shows every patient; two characters search in the back end', async () => {
    await page.getByRole('link', { name: 'Patienten' }).click();
    await card('Bernd Adler').waitFor();
    assert.deepEqual(await page.getByTestId('patient-card').locator('p').first().allTextContents(), ['Bernd Adler']);
    await page.getByText('2 Patienten').waitFor();
    await card('Margarete Sommer').getByText(`03.02.1961 (`, { exact: false }).waitFor();
    await card('Margarete Sommer').getByText('0221 998877').waitFor();
    await shot('patienten-liste');

    const search = page.getByPlaceholder('Patienten suchen (Name, Ort...)');
    await search.fill('s');
    // The list waits 300 ms after the last key before it searches.
    await pageTimerRan(page, 300);
    assert.ok(!sent.includes('search_patients'), 'one character searches nothing');
    await page.getByText('2 Patienten').waitFor();
    await search.fill('so');
    await page.getByText('1 Patient', { exact: true }).waitFor();
    assert.ok(sent.includes('search_patients'));
    await card('Margarete Sommer').waitFor();
    // The phone number is searched too.
    await search.fill('998877');
    await page.getByText('1 Patient', { exact: true }).waitFor();
    await search.fill('xyz');
    await page.getByText('Keine Treffer').waitFor();
    await page.getByText('Keine Patienten gefunden für "xyz"').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Neuer Patient' }).count(), 1, 'only the heading button');
    await search.fill('');
    await page.getByText('2 Patienten').waitFor();
  });

  test('a new patient: browser and form rules, then the page of the new patient', async () => {
    await page.getByRole('button', { name: 'Neuer Patient' }).click();
    await page.getByText('Erfassen Sie einen neuen Patienten').waitFor();
    await page.waitForFunction(() => document.activeElement?.labels?.[0]?.textContent.startsWith('Name'));
    const submit = page.getByRole('button', { name: 'Patient anlegen' });
    await page.getByLabel('Name').fill('C');
    await page.getByLabel('Straße').fill('Ringstraße 7');
    await page.getByLabel('PLZ').fill('1234');
    await page.getByLabel('Ort').fill('Ulm');
    await page.getByLabel('Steigerungsfaktor').fill('3.6');
    await submit.click();
    // The form's own rules, in German under each field; the browser's own check stays off.
    const birth = page.getByLabel('Geburtsdatum');
    await page.getByText('Bitte ausfüllen').waitFor();
    assert.equal(await birth.evaluate((el) => el.form.noValidate), true);
    await page.getByText('Name muss mindestens 2 Zeichen haben').waitFor();

    await birth.fill('12.03.1990');
    await page.getByLabel('Name').click();
    await submit.click();
    await page.getByText('Name muss mindestens 2 Zeichen haben').waitFor();
    await page.getByText('PLZ muss 5 Ziffern haben').waitFor();
    await page.getByText('Faktor darf maximal 3,5 sein').waitFor();
    await shot('patient-neu-regeln');
    // Editing a field takes its message away.
    await page.getByLabel('Name').fill('Clara Neumann');
    assert.equal(await page.getByText('Name muss mindestens 2 Zeichen haben').count(), 0);
    await page.getByLabel('PLZ').fill('89073');
    await page.getByLabel('Steigerungsfaktor').fill('');
    assert.ok(!sent.includes('create_patient'));

    const request = page.waitForRequest((r) => r.url().endsWith('/__velmoran/invoke') && r.postData().includes('create_patient'));
    await submit.click();
    const args = JSON.parse((await request).postData()).args;
    assert.deepEqual(args.patient, {
      name: 'Clara Neumann',
      geburtsdatum: '1990-03-12',
      strasse: 'Ringstraße 7',
      plz: '89073',
      ort: 'Ulm',
    });
    await notification(page, 'Patient angelegt');
    await page.getByText('Clara Neumann wurde erfolgreich angelegt.').waitFor();
    await page.waitForURL(/#\/patienten\/\d+$/);
    await page.getByRole('heading', { name: 'Clara Neumann' }).waitFor();
    await page.getByText('Ringstraße 7, 89073 Ulm').waitFor();
    // Without a factor of its own the practice's default was stored.
    await page.getByText('2,30').waitFor();
    await page.getByRole('tab', { name: 'Therapien (1)' }).waitFor();
    await shot('patient-detail');
  });

  test('in-place edits: phone cleared, an incomplete address refused', async () => {
    const patientId = Number(page.url().match(/(\d+)$/)[1]);
    await page.getByRole('button', { name: 'Telefon bearbeiten' }).click();
    await page.getByLabel('Telefon').fill('07 31 55');
    await page.getByRole('button', { name: 'Speichern' }).click();
    await notification(page, 'Gespeichert');
    await page.getByText('07 31 55').waitFor();
    await page.getByRole('button', { name: 'Telefon bearbeiten' }).click();
    await page.getByLabel('Telefon').fill('  ');
    // A save is answered once its record is read again. The address is opened and typed in while that
    // re-read is held back: its answer shows the cleared phone and leaves the open editor as it is.
    let release;
    const held = new Promise((r) => (release = r));
    let reading;
    const reread = new Promise((r) => (reading = r));
    const holdReread = async (route) => {
      let cmd;
      try {
        cmd = JSON.parse(route.request().postData() ?? '{}').cmd;
      } catch {
        /* not a command */
      }
      if (cmd === 'get_patient') {
        reading();
        await held;
      }
      await route.fallback();
    };
    await page.route('**/__velmoran/invoke', holdReread);
    await page.getByRole('button', { name: 'Speichern' }).click();
    await reread;
    const before = sent.filter((c) => c === 'update_patient').length;
    await page.getByRole('button', { name: 'Adresse bearbeiten' }).click();
    await page.getByLabel('Ort').fill(' ');
    release();
    await page.unroute('**/__velmoran/invoke', holdReread);
    await page.getByText('07 31 55').waitFor({ state: 'detached' });
    await page.getByText('Nicht angegeben').first().waitFor();
    assert.equal(await page.getByLabel('Ort').inputValue(), ' ');
    await until(async () => ((await invoke(page, 'get_patient', { id: patientId })).value.telefon === null ? true : undefined));

    await page.getByRole('button', { name: 'Speichern' }).click();
    await page.getByText('Adresse muss vollständig sein.').waitFor();
    assert.equal(sent.filter((c) => c === 'update_patient').length, before);
    await page.getByRole('button', { name: 'Abbrechen' }).click();
    await page.getByText('Ringstraße 7, 89073 Ulm').waitFor();

    await page.getByRole('button', { name: 'Name bearbeiten' }).click();
    await page.getByLabel('Name').fill(' Clara Neumann-Berg ');
    await page.keyboard.press('Escape');
    await page.getByRole('heading', { name: 'Clara Neumann', exact: true }).waitFor();
    await page.getByRole('button', { name: 'Name bearbeiten' }).click();
    await page.getByLabel('Name').fill(' Clara Neumann-Berg ');
    await page.getByRole('button', { name: 'Speichern' }).click();
    await page.getByRole('heading', { name: 'Clara Neumann-Berg', exact: true }).waitFor();
  });

  test('consents: granted, withdrawn, granted again', async () => {
    // The third "Gespeichert" of this page (phone, phone, name) slides in over the tab row at this window size, now
    // and then just as the click lands, and takes it: click again until the tab says it is chosen.
    const tab = page.getByRole('tab', { name: 'Einwilligungen' });
    for (let i = 0; i < 3 && (await tab.getAttribute('aria-selected')) !== 'true'; i++) {
      await tab.click();
      await page
        .getByRole('tab', { name: 'Einwilligungen', selected: true })
        .waitFor({ timeout: 3000 })
        .catch(() => {});
    }
    const row = page.getByTestId('einwilligung-schweigepflicht');
    const box = row.getByRole('checkbox');
    await box.click();
    await notification(page, 'Einwilligung erteilt');
    await row.getByText(`Erteilt am ${german(inDays(0))}`).waitFor();
    await box.click();
    await notification(page, 'Einwilligung widerrufen');
    await row.getByText(`Widerrufen am ${german(inDays(0))}`).waitFor();
    assert.equal(await box.isChecked(), false);
    await shot('patient-einwilligungen');
    await box.click();
    await row.getByText(`Erteilt am ${german(inDays(0))}`).waitFor();
    assert.equal(await row.getByText('Widerrufen am', { exact: false }).count(), 0);
  });

  test('invoices on the patient page: issued, then cancelled into a pair', async () => {
    const patientId = Number(page.url().match(/(\d+)$/)[1]);
    const rechnungId = await invoke(page, 'create_rechnung', { rechnung: { patientId, rechnungsdatum: inDays(0) } });
    assert.ok(rechnungId.ok, JSON.stringify(rechnungId));
    const line = await sessionLine((cmd, args) => invokeOk(page, cmd, args), rechnungId.value, patientId, inDays(0));
    const pos = await invoke(page, 'create_rechnungs_position', { position: line });
    assert.ok(pos.ok, JSON.stringify(pos));
    const brief = await invoke(page, 'create_dokument', {
      dokument: { patientId, betreff: 'Befundbericht', empfaenger: 'Dr. Roth', datum: '2024-06-04', status: 'fertig' },
    });
    assert.ok(brief.ok, JSON.stringify(brief));
    await page.reload();
    await page.getByRole('tab', { name: 'Dokumente (1)' }).click();
    await page.getByTestId('letter-card').getByText('04.06.2024 An: Dr. Roth').waitFor();
    await page.getByRole('tab', { name: 'Rechnungen (1)' }).click();
    const invoice = page.getByTestId('invoice-card');
    await invoice.getByText('100,55 €').waitFor();
    await invoice.getByRole('button', { name: 'Aktionen' }).click();
    await page.getByRole('menuitem', { name: 'Ausstellen' }).click();
    await notification(page, 'Rechnung ausgestellt');
    const nummer = (await invoke(page, 'get_rechnung', { id: rechnungId.value })).value.rechnungsnummer;
    await page.getByText(`Rechnungsnummer: ${nummer}`).waitFor();
    await invoice.getByText('Offen').waitFor();
    await invoice.getByRole('button', { name: 'Aktionen' }).click();
    await page.getByRole('menuitem', { name: 'Stornieren' }).click();
    // Cancelling asks first, naming the invoice and its amount.
    await page
      .getByTestId('storno-confirm')
      .getByText(`Möchten Sie die Rechnung ${nummer} über 100,55 € stornieren?`, { exact: false })
      .waitFor();
    await dialog(page).getByRole('button', { name: 'Stornieren' }).click();
    await notification(page, 'Rechnung storniert');
    await page.getByText('Eine Stornorechnung wurde automatisch erstellt.').waitFor();
    await page.getByRole('tab', { name: 'Rechnungen (2)' }).waitFor();
    const pair = page.getByTestId('cancellation-pair-card');
    await pair.getByText(`${nummer} (Storniert)`).waitFor();
    assert.equal(await page.getByTestId('invoice-card').count(), 0, 'the cancellation invoice shows only in its pair');
    await pair.getByText(`${nummer} (Storniert)`).click();
    await pair.getByText('Storno vom ', { exact: false }).waitFor();
    await shot('patient-rechnungen');
  });

  test('a patient with issued invoices is kept; deleting another lists what goes with the patient', async () => {
    await page.getByRole('link', { name: 'Patienten' }).click();
    await card('Clara Neumann-Berg').getByRole('button', { name: 'Aktionen' }).click();
    await page.getByRole('menuitem', { name: 'Löschen' }).click();
    const d = dialog(page);
    // The cancelled invoice and its cancellation invoice are both kept.
    await d
      .getByTestId('delete-refusal')
      .getByText('Clara Neumann-Berg kann nicht gelöscht werden: 2 ausgestellte Rechnung(en) müssen aufbewahrt werden.')
      .waitFor();
    assert.equal(await d.getByRole('button', { name: 'Löschen' }).isDisabled(), true);
    await shot('patient-loeschen-abgelehnt');
    await d.getByRole('button', { name: 'Abbrechen' }).click();
    await d.waitFor({ state: 'detached' });

    const therapie = (await invoke(page, 'get_therapien_by_patient', { patientId: 1 })).value[0];
    const termin = await invoke(page, 'create_termin', { termin: { datum: '2024-05-06', uhrzeit: '10:00' } });
    const sitzung = await invoke(page, 'create_sitzung', {
      sitzung: { terminId: termin.value, therapieId: therapie.id, goaCode: '870' },
    });
    assert.ok(sitzung.ok, JSON.stringify(sitzung));
    await page.reload();
    await card('Margarete Sommer').getByRole('button', { name: 'Aktionen' }).click();
    await page.getByRole('menuitem', { name: 'Löschen' }).click();
    await d.getByText('Möchten Sie diesen Patienten wirklich löschen?').waitFor();
    await d.getByText('"Margarete Sommer"').waitFor();
    await d.getByText('1 Therapie(n)').waitFor();
    await d.getByText('1 Sitzung(en)').waitFor();
    assert.equal(await d.getByText('Termin(e)', { exact: false }).count(), 0);
    await shot('patient-loeschen');
    await d.getByRole('button', { name: 'Löschen' }).click();
    await notification(page, 'Patient gelöscht');
    await page.getByText('Margarete Sommer wurde erfolgreich gelöscht.').waitFor();
    await d.waitFor({ state: 'detached' });
    await page.getByText('2 Patienten').waitFor();
    assert.equal(await card('Margarete Sommer').count(), 0);
  });

  test('names sort and are found as German readers expect, however they were typed', async () => {
    for (const [name, telefon] of [
      ['Zoran Ufer', null],
      ['Özlem Yıldız', '0761 / 55-501'],
      ['Łukas Strauß', null],
    ])
      assert.ok((await invoke(page, 'create_patient', { patient: { ...ADLER, name, telefon } })).ok);
    await page.reload();
    await page.getByText('5 Patienten').waitFor();
    const names = () => page.getByTestId('patient-card').evaluateAll((cards) => cards.map((c) => c.querySelector('p').textContent));
    assert.deepEqual(await names(), ['Bernd Adler', 'Clara Neumann-Berg', 'Łukas Strauß', 'Özlem Yıldız', 'Zoran Ufer']);

    const search = page.getByPlaceholder('Patienten suchen (Name, Ort...)');
    // Pasted with a separate diaeresis, without the Turkish letter, without the separators of the number.
    for (const [query, found] of [
      ['O\u0308zlem', 'Özlem Yıldız'],
      ['yildiz', 'Özlem Yıldız'],
      ['076155501', 'Özlem Yıldız'],
      ['STRAUSS', 'Łukas Strauß'],
    ]) {
      await search.fill(query);
      await page.getByText('1 Patient', { exact: true }).waitFor();
      assert.deepEqual(await names(), [found], query);
      await search.fill('');
      await page.getByText('5 Patienten').waitFor();
    }
  });

  test('no policy violation and no page error', async () => {
    assert.deepEqual(await page.evaluate(() => window.__cspViolations), []);
    assert.deepEqual(problems, []);
  });
});
