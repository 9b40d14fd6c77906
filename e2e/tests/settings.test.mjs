// The settings tabs "Praxis", "GOÄ-Tarife" and "Templates" in Chromium against the
// test server: the practice data round trip and its checks, the tariff table and
// dialog, the logo with the back end's refusal, and the template editor.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { dialog, invokeOk, notification, recordCommands } from '../lib/app.mjs';
import { startPageSession } from '../lib/chromium.mjs';
import { artifactsDir } from '../lib/env.mjs';

const PASSWORD = 'einstellungen-2024';
// A 1 × 1 PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');

describe('settings screens', () => {
  let session, server, problems, page, sent, patientId;
  const shot = async (name) => {
    await page.waitForTimeout(300); // transitions, for the picture only
    await page.screenshot({ path: path.join(artifactsDir, `${name}.png`), fullPage: true });
  };
  const ok = (cmd, args) => invokeOk(page, cmd, args);
  const tab = (name) => page.getByRole('tab', { name, exact: true });
  const panel = () => page.getByRole('tabpanel');

  before(async () => {
    session = await startPageSession();
    ({ server, problems, page } = session);
    sent = recordCommands(page);
    await mkdir(artifactsDir, { recursive: true });
    await page.goto(server.origin + '/');
    await dialog(page).getByText('Datenbank erstellen').waitFor();
    await ok('init_database', { password: PASSWORD });
    patientId = await ok('create_patient', {
      patient: { name: 'Anna Berg', geburtsdatum: '1980-04-01', strasse: 'Hauptstr. 1', plz: '12345', ort: 'Berlin' },
    });
    await page.reload();
    await page.getByText('Willkommen in Ihrer Praxisverwaltung').waitFor();
    await page.getByRole('link', { name: 'Einstellungen' }).click();
    await page.getByText('Praxiskonfiguration und System').waitFor();
  });

  after(() => session?.close());

  test('practice data: the twenty values round-trip, an entry out of range is named, the dashboard greets the practice', async () => {
    await page.getByText('Praxisstammdaten').waitFor();
    // A required field's label carries its mark after the text.
    const field = (label) => panel().getByLabel(new RegExp(`^${label.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}( \\*)?$`));
    await field('Praxisname').waitFor();
    // Without stored settings the starting values show.
    assert.equal(await field('Zahlungsfrist (Tage)').inputValue(), '14');
    assert.equal(await field('Gebühr 2. Mahnung').inputValue(), '5,00');
    const texts = {
      Praxisname: 'Praxis Sonnenweg',
      Inhaber: 'Eva Muster',
      Titel: 'Dipl.-Psych.',
      Straße: 'Sonnenweg 5',
      PLZ: '79098',
      Ort: 'Freiburg',
      Telefon: '+49 761 123',
      'E-Mail': 'praxis@sonnenweg.de',
      Steuernummer: '12/345/67890',
      Bank: 'Sparkasse',
      IBAN: 'DE02 1203 0000 0000 2020 51',
      BIC: 'BYLADEM1001',
      'Arbeitszeit Beginn': '07:30',
      'Arbeitszeit Ende': '19:00',
    };
    for (const [label, value] of Object.entries(texts)) await field(label).fill(value);
    const factor = panel().getByRole('textbox', { name: /Standard-Steigerungsfaktor/ });
    // What was typed stays; saving names what is wrong with it and sends nothing.
    await factor.fill('4');
    await factor.press('Tab');
    const from = sent.length;
    await panel().getByRole('button', { name: 'Speichern' }).click();
    await panel().getByText('Höchstens 3,5').waitFor();
    assert.equal(await factor.inputValue(), '4');
    assert.ok(!sent.slice(from).includes('save_praxis_stammdaten'));
    // A factor has two decimals at most, as on every invoice line.
    await factor.fill('2,345');
    await factor.press('Tab');
    await panel().getByRole('button', { name: 'Speichern' }).click();
    await panel().getByText('Der Steigerungsfaktor darf höchstens zwei Nachkommastellen haben.').waitFor();
    assert.ok(!sent.slice(from).includes('save_praxis_stammdaten'));
    await factor.fill('3,5');
    for (const [label, value] of [
      ['Zahlungsfrist (Tage)', '90'],
      ['Mahnfrist (Tage)', '21'],
      ['Gebühr Zahlungserinnerung', '1.5'],
      ['Gebühr 2. Mahnung', '6'],
      ['Gebühr 3. Mahnung', '12.25'],
    ]) {
      await field(label).fill(value);
      await field(label).press('Tab');
    }
    await panel().getByRole('button', { name: 'Speichern' }).click();
    await notification(page, 'Gespeichert');
    await page.getByText('Die Praxisdaten wurden gespeichert.').waitFor();
    const stored = await ok('get_praxis_stammdaten');
    assert.deepEqual(
      { ...stored, id: undefined },
      {
        id: undefined,
        praxisname: 'Praxis Sonnenweg',
        inhaber: 'Eva Muster',
        titel: 'Dipl.-Psych.',
        strasse: 'Sonnenweg 5',
        plz: '79098',
        ort: 'Freiburg',
        telefon: '+49 761 123',
        email: 'praxis@sonnenweg.de',
        steuernummer: '12/345/67890',
        bankName: 'Sparkasse',
        bankIban: 'DE02 1203 0000 0000 2020 51',
        bankBic: 'BYLADEM1001',
        defaultSteigerungsfaktor: 3.5,
        zahlungsfristTage: 90,
        mahnfristTage: 21,
        mahngebuehr1: 1.5,
        mahngebuehr2: 6,
        mahngebuehr3: 12.25,
        arbeitszeitStart: '07:30',
        arbeitszeitEnde: '19:00',
      },
    );
    await page.getByRole('link', { name: 'Dashboard' }).click();
    await page.getByText('Willkommen in Praxis Sonnenweg').waitFor();
    // Read back into the form after a reload.
    await page.reload();
    await page.getByText('Willkommen in Praxis Sonnenweg').waitFor();
    await page.getByRole('link', { name: 'Einstellungen' }).click();
    await page.getByText('Praxisstammdaten').waitFor();
    await page.waitForFunction(() => document.querySelector('input[value="Praxis Sonnenweg"]'));
    for (const [label, value] of Object.entries(texts)) assert.equal(await field(label).inputValue(), value, label);
    assert.equal(await field('Gebühr 3. Mahnung').inputValue(), '12,25');
    await shot('einstellungen-praxis');
  });

  test('tariffs: the simple fee, a new tariff, a seeded one saved unchanged', async () => {
    await tab('GOÄ-Tarife').click();
    const rows = panel().getByTestId('tarif-row');
    await rows.first().waitFor();
    const before = await ok('get_goa_tarife');
    assert.ok(before.every((t) => t.gueltigAb === '2013-01-01'));

    await panel().getByRole('button', { name: 'Neuer Tarif' }).click();
    const d = dialog(page);
    await d.getByText('Neuer GOÄ-Tarif').waitFor();
    await d.getByLabel('GOÄ-Code').fill('9999');
    await d.getByLabel('Beschreibung').fill('Probetarif');
    await d.getByLabel('Punktzahl').fill('1500');
    await d.getByRole('button', { name: 'Speichern' }).click();
    await notification(page, 'Tarif erstellt');
    await d.waitFor({ state: 'detached' });
    await rows.filter({ hasText: 'Probetarif' }).getByText('87,43 €').waitFor();

    const seeded = before[0];
    await rows.filter({ hasText: seeded.beschreibung }).first().getByRole('button', { name: 'Bearbeiten' }).click();
    await d.getByText('Tarif bearbeiten').waitFor();
    assert.equal(await d.getByLabel('Gültig ab').inputValue(), '01.01.2013');
    await d.getByRole('button', { name: 'Speichern' }).click();
    await notification(page, 'Tarif aktualisiert');
    const after = await ok('get_goa_tarife');
    assert.deepEqual(
      after.find((t) => t.id === seeded.id),
      seeded,
    );
    await shot('einstellungen-tarife');
  });

  test('logo: upload, a text file and a false image refused, removal, the invoice carries it', async () => {
    await tab('Templates').click();
    await panel().getByText('Praxis-Logo', { exact: true }).waitFor();
    const file = panel().locator('input[type=file]');
    const uploads = () => sent.filter((c) => c === 'upload_logo').length;

    await file.setInputFiles({ name: 'notiz.txt', mimeType: 'text/plain', buffer: Buffer.from('kein Bild') });
    await notification(page, 'Ungültiges Format');
    await page.getByText('Bitte laden Sie ein PNG, JPG, GIF oder SVG Bild hoch.').waitFor();
    assert.equal(uploads(), 0);

    // The page lets the type through; the back end looks at the bytes and says why it refuses.
    await file.setInputFiles({ name: 'falsch.png', mimeType: 'image/png', buffer: Buffer.from('kein Bild') });
    await page.getByText('Die Datei ist kein gültiges Bild vom Typ image/png.').waitFor();
    assert.equal(uploads(), 1);
    assert.equal(await panel().getByAltText('Praxis-Logo').count(), 0);

    await file.setInputFiles({ name: 'logo.png', mimeType: 'image/png', buffer: PNG });
    await notification(page, 'Logo hochgeladen');
    await panel().getByAltText('Praxis-Logo').waitFor();
    await panel().getByRole('button', { name: 'Logo ändern' }).waitFor();
    await panel().getByRole('button', { name: 'Logo entfernen' }).click();
    await notification(page, 'Logo gelöscht');
    await panel().getByRole('button', { name: 'Logo hochladen' }).waitFor();
    assert.equal(await panel().getByAltText('Praxis-Logo').count(), 0);

    await file.setInputFiles({ name: 'logo.png', mimeType: 'image/png', buffer: PNG });
    await panel().getByAltText('Praxis-Logo').waitFor();
    const rechnungId = await ok('create_rechnung', { rechnung: { patientId, rechnungsdatum: '2024-06-03' } });
    const pages = await ok('generate_rechnung_svg', { rechnungId });
    assert.match(pages[0], /<image/);
  });

  test('templates: first "Dokument", switching asks, preview, the engine\'s error, factory text', async () => {
    const list = panel()
      .getByRole('button')
      .filter({ has: page.locator('svg') });
    const heading = panel().getByRole('heading', { level: 5 });
    await heading.filter({ hasText: 'Dokument' }).waitFor();
    const editor = panel().getByLabel('Template-Inhalt');
    const builtIn = await editor.inputValue();
    assert.match(builtIn, /\{\{BETREFF\}\}/);

    await editor.fill(builtIn + '\nZusatzzeile');
    await panel().getByText('Ungespeichert').waitFor();
    let asked = '';
    page.once('dialog', (d) => {
      asked = d.message();
      void d.dismiss();
    });
    await list.filter({ hasText: 'Rechnung' }).click();
    assert.equal(asked, 'Sie haben ungespeicherte Änderungen. Möchten Sie wirklich das Template wechseln?');
    assert.equal(await heading.innerText(), 'Dokument');
    assert.equal(await editor.inputValue(), builtIn + '\nZusatzzeile');

    await panel().getByRole('button', { name: 'Vorschau' }).click();
    const d = dialog(page);
    await d.getByText('Template-Vorschau').waitFor();
    await d.getByTestId('preview-page').first().locator('img').waitFor();
    assert.equal(await d.getByRole('button', { name: 'PDF Export' }).count(), 0);
    await shot('template-vorschau');
    await page.keyboard.press('Escape');
    await d.waitFor({ state: 'detached' });

    await editor.fill('#let x = (\n');
    await panel().getByRole('button', { name: 'Vorschau' }).click();
    const failure = page.locator('.mantine-Notification-root').filter({ hasText: 'Vorschau konnte nicht erstellt werden.' });
    await failure.waitFor();
    assert.match(await failure.innerText(), /unclosed|expected/i);

    page.once('dialog', (dlg) => {
      asked = dlg.message();
      void dlg.accept();
    });
    await panel().getByRole('button', { name: 'Werkseinstellung' }).click();
    await notification(page, 'Template zurückgesetzt');
    assert.match(asked, /^Möchten Sie das Template wirklich auf die Werkseinstellungen zurücksetzen\?/);
    assert.equal(await editor.inputValue(), builtIn);
    assert.equal(await panel().getByText('Ungespeichert').count(), 0);

    // Without unsaved changes the switch does not ask.
    await list.filter({ hasText: 'Rechnung' }).click();
    await heading.filter({ hasText: 'Rechnung' }).waitFor();
    assert.match(await editor.inputValue(), /POSITIONS_TABLE/);
    await shot('einstellungen-templates');
  });

  test('no problem on the console', () => {
    // The failed logo upload and preview log their failure on purpose.
    assert.deepEqual(
      problems.filter((p) => !/Failed to (upload logo|generate preview)|status of 4\d\d|Failed to load resource/.test(p)),
      [],
    );
  });
});
