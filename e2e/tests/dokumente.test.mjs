// The letter screens in Chromium against the test server: a new letter with its
// rules and variables, the letter page and its preview, the PDF export with the
// variables filled in, and the list's search and filter.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { dialog, inDays, invokeOk, notification, recordCommands } from '../lib/app.mjs';
import { startPageSession } from '../lib/chromium.mjs';
import { artifactsDir } from '../lib/env.mjs';

const PASSWORD = 'dokumente-2024';

describe('letter screens', () => {
  let session, server, problems, page, sent, letterId;
  const shot = async (name) => {
    await page.waitForTimeout(300); // transitions, for the picture only
    await page.screenshot({ path: path.join(artifactsDir, `${name}.png`), fullPage: true });
  };
  const ok = (cmd, args) => invokeOk(page, cmd, args);
  const editor = () => page.locator('[contenteditable]');
  const editorText = () => page.evaluate(() => document.querySelector('[contenteditable]').innerText.replace(/\n+$/, ''));

  before(async () => {
    session = await startPageSession();
    ({ server, problems, page } = session);
    sent = recordCommands(page);
    await mkdir(artifactsDir, { recursive: true });
    await page.goto(server.origin + '/');
    await dialog(page).getByText('Datenbank erstellen').waitFor();
    await ok('init_database', { password: PASSWORD });
    const address = { strasse: 'Hauptstr. 1', plz: '12345', ort: 'Berlin' };
    await ok('create_patient', { patient: { name: 'Anna Berg', geburtsdatum: '1980-04-01', ...address } });
    const otto = await ok('create_patient', { patient: { name: 'Otto Zeh', geburtsdatum: '1970-01-02', ...address } });
    await ok('create_dokument', {
      dokument: { patientId: otto, betreff: 'Verlängerungsantrag', datum: '2024-02-01', status: 'entwurf' },
    });
    await page.reload();
    await page.getByText('Willkommen in Ihrer Praxisverwaltung').waitFor();
  });

  after(() => session?.close());

  test('a new letter: patient, rules, variables at the caret, created', async () => {
    await page.getByRole('link', { name: 'Dokumente' }).click();
    await page.getByText('1 Dokument', { exact: true }).waitFor();
    await page.getByRole('button', { name: 'Neues Dokument' }).click();
    await page.getByText('Patient auswählen').waitFor();
    await page.getByPlaceholder('Patient suchen...').fill('ann');
    await page.getByTestId('patient-choice').filter({ hasText: 'Anna Berg' }).click();
    await page.getByText('Dokument für', { exact: true }).waitFor();
    await page.getByLabel('Patient', { exact: true }).waitFor();
    assert.equal(await page.getByLabel('Patient', { exact: true }).inputValue(), 'Anna Berg');

    const recipient = page.getByLabel('Empfänger (optional)');
    await recipient.fill('Dr. Gutachter\nPostfach 7');
    const betreff = page.getByLabel('Betreff');
    const creates = () => sent.filter((c) => c === 'create_dokument').length;
    const createdBefore = creates();
    await betreff.fill('B'.repeat(201));
    await page.getByRole('button', { name: 'Erstellen' }).click();
    await page.getByText('Betreff zu lang').waitFor();
    assert.equal(creates(), createdBefore);
    await betreff.fill('Befundbericht');
    assert.equal(await page.getByText('Betreff zu lang').count(), 0);

    // A selection is replaced; a caret takes the text where it stands.
    await editor().click();
    await page.keyboard.type('Bericht für XX zur Vorlage');
    for (let i = 0; i < ' zur Vorlage'.length; i++) await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('Shift+ArrowLeft');
    await page.keyboard.press('Shift+ArrowLeft');
    await page.getByRole('button', { name: 'Patient Name' }).click();
    assert.equal(await editorText(), 'Bericht für {{patient.name}} zur Vorlage');
    await page.getByRole('button', { name: 'Aktuelles Datum' }).click();
    assert.equal(await editorText(), 'Bericht für {{patient.name}}{{datum}} zur Vorlage');
    await page.keyboard.press('End');
    await page.keyboard.press('Enter');
    await page.keyboard.type('Geboren am ');
    await page.getByRole('button', { name: 'Patient Geburtsdatum' }).click();
    await page.keyboard.type(', {{unbekannt}}');
    assert.equal(
      await editorText(),
      'Bericht für {{patient.name}}{{datum}} zur Vorlage\nGeboren am {{patient.geburtsdatum}}, {{unbekannt}}',
    );

    await page.getByRole('combobox', { name: 'Status' }).click();
    await page.getByRole('option', { name: 'Fertig' }).click();
    await shot('dokument-neu');
    await page.getByRole('button', { name: 'Erstellen' }).click();
    await notification(page, 'Dokument erstellt');
    await page.getByRole('heading', { name: 'Befundbericht' }).waitFor();
    letterId = Number(new URL(page.url()).hash.split('/').pop());
    const stored = await ok('get_dokument', { id: letterId });
    assert.equal(stored.empfaenger, 'Dr. Gutachter\nPostfach 7');
    assert.equal(stored.datum, inDays(0));
    assert.equal(stored.status, 'fertig');
  });

  test('the letter page previews a finished letter; a draft has no preview', async () => {
    await page.getByRole('button', { name: 'Ansicht' }).click();
    await dialog(page).getByTestId('preview-page').first().locator('img').waitFor();
    await shot('dokument-vorschau');
    await page.keyboard.press('Escape');
    await dialog(page).waitFor({ state: 'detached' });

    await page.getByRole('button', { name: 'Bearbeiten' }).click();
    await page.getByText('Dokument bearbeiten').waitFor();
    assert.match(page.url(), /edit=true/);
    await page.getByRole('combobox', { name: 'Status' }).click();
    await page.getByRole('option', { name: 'Entwurf' }).click();
    await page.getByRole('button', { name: 'Speichern' }).click();
    await notification(page, 'Dokument aktualisiert');
    await page.getByText('Dieses Dokument ist noch ein Entwurf und kann bearbeitet werden.').waitFor();
    assert.doesNotMatch(page.url(), /edit=true/);
    assert.equal(await page.getByRole('button', { name: 'Ansicht' }).count(), 0);
    await page.getByRole('button', { name: 'Bearbeiten' }).click();
    await page.getByRole('combobox', { name: 'Status' }).click();
    await page.getByRole('option', { name: 'Fertig' }).click();
    await page.getByRole('button', { name: 'Speichern' }).click();
    await page.getByRole('button', { name: 'Ansicht' }).waitFor();
  });

  test('the PDF export prints the patient where the variable stood', async () => {
    await page.getByRole('link', { name: 'Dokumente' }).click();
    const card = page.getByTestId('letter-card').filter({ hasText: 'Befundbericht' });
    await card.getByRole('button').last().click();
    await page.getByRole('menuitem', { name: 'PDF Export' }).click();
    await notification(page, 'PDF exportiert');
    const want = path.join(server.home, 'Documents', 'Velmoran', 'Dokumente', `Dokument_${inDays(0)}_Befundbericht.pdf`);
    await page.getByText(`Dokument wurde als PDF gespeichert: ${want}`).waitFor();
    const text = execFileSync('/usr/bin/pdftotext', ['-layout', want, '-'], { encoding: 'utf8' });
    const today = inDays(0).split('-').reverse().join('.');
    const flowing = text.replace(/\s+/g, ' ');
    assert.ok(flowing.includes(`Bericht für Anna Berg${today} zur Vorlage`), text);
    assert.ok(flowing.includes('Geboren am 01.04.1980, {{unbekannt}}'), text);
    assert.doesNotMatch(text, /patient\.name/);
    const lines = text.split('\n');
    assert.ok(
      lines.some((l) => l.includes('Dr. Gutachter') && !l.includes('Postfach')),
      text,
    );
    assert.ok(
      lines.some((l) => l.includes('Postfach 7') && !l.includes('Gutachter')),
      text,
    );

    // A draft's menu has no export.
    await page.getByTestId('letter-card').filter({ hasText: 'Verlängerungsantrag' }).getByRole('button').last().click();
    await page.getByRole('menuitem', { name: 'Bearbeiten' }).waitFor();
    assert.equal(await page.getByRole('menuitem', { name: 'PDF Export' }).count(), 0);
    await page.keyboard.press('Escape');
  });

  test('the list: search and the status filter', async () => {
    const cards = page.getByTestId('letter-card');
    await page.getByText('2 Dokumente').waitFor();
    // Newest date first.
    assert.match(await cards.first().innerText(), /Befundbericht/);
    const search = page.getByPlaceholder('Suchen (Betreff, Patient...)');
    await search.fill('otto');
    await cards.filter({ hasText: 'Verlängerungsantrag' }).waitFor();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid=letter-card]').length === 1);
    await search.fill('');
    await page.waitForFunction(() => document.querySelectorAll('[data-testid=letter-card]').length === 2);
    await page
      .locator('label')
      .filter({ hasText: /^Fertig$/ })
      .click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid=letter-card]').length === 1);
    await cards.filter({ hasText: 'Befundbericht' }).waitFor();
    await search.fill('antrag');
    await page.getByText('Keine Treffer').waitFor();
    await page.getByText('Keine Dokumente für diese Filterkriterien gefunden.').waitFor();
    await page
      .locator('label')
      .filter({ hasText: /^Alle$/ })
      .click();
    await cards.filter({ hasText: 'Verlängerungsantrag' }).waitFor();
    await search.fill('');
    await shot('dokumente-liste');
  });

  test('the patient page lists the letters and starts a new one with the patient chosen', async () => {
    await page.getByRole('link', { name: 'Patienten' }).click();
    await page.getByTestId('patient-card').filter({ hasText: 'Anna Berg' }).click();
    await page.getByRole('tab', { name: /Dokumente/ }).click();
    await page.getByTestId('letter-card').filter({ hasText: 'Befundbericht' }).waitFor();
    await page.getByRole('tabpanel').getByRole('button', { name: 'Neues Dokument' }).click();
    await page.getByText('Dokument für', { exact: true }).waitFor();
    assert.equal(await page.getByLabel('Patient', { exact: true }).inputValue(), 'Anna Berg');
    await page.getByRole('button', { name: 'Abbrechen' }).click();
    await page.getByText('2 Dokumente').waitFor();
  });

  test('a failed read of the letters shows the error, never an empty list, and tries again', async () => {
    const failing = async (route) => {
      if (!/"get_dokumente(_by_patient)?"/.test(route.request().postData() ?? '')) return route.fallback();
      await route.fulfill({
        contentType: 'application/json',
        body: JSON.stringify({ ok: false, value: { type: 'Sql', details: 'disk I/O error' } }),
      });
    };
    await page.route('**/__velmoran/invoke', failing);
    await page.getByRole('link', { name: 'Dokumente' }).click();
    await page.reload();
    await page.getByRole('heading', { name: 'Datenbankfehler' }).waitFor();
    assert.equal(await page.getByText('Keine Dokumente').count(), 0);
    assert.equal(await page.getByText('0 Dokumente').count(), 0);
    await page.unroute('**/__velmoran/invoke', failing);
    await page.getByRole('button', { name: 'Erneut versuchen' }).click();
    await page.getByText('2 Dokumente').waitFor();

    await page.route('**/__velmoran/invoke', failing);
    await page.getByRole('link', { name: 'Patienten' }).click();
    await page.getByTestId('patient-card').filter({ hasText: 'Anna Berg' }).click();
    await page.getByRole('tab', { name: /Dokumente/ }).click();
    await page.getByRole('tabpanel').getByRole('heading', { name: 'Datenbankfehler' }).waitFor();
    assert.equal(await page.getByText('Dieser Patient hat noch keine Dokumente.').count(), 0);
    await page.unroute('**/__velmoran/invoke', failing);
    await page.getByRole('tabpanel').getByRole('button', { name: 'Erneut versuchen' }).click();
    await page.getByTestId('letter-card').filter({ hasText: 'Befundbericht' }).waitFor();
  });

  test('no problem on the console', () => {
    // Only the failed reads made on purpose.
    assert.deepEqual(
      problems.filter((p) => !/disk I\/O error|Datenbankfehler/.test(p)),
      [],
    );
  });
});
