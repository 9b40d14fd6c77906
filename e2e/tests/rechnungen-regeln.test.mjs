// The billing rules on the invoice screens in Chromium against the test server:
// factors, codes without a tariff and invoice dates the wizard and the draft
// refuse, a draft dated ahead issued with today's date after asking, a cancelled
// pair that asks for no payment, and dunning letters dated the day they are
// written, offered only once due, with the fee of their level, whose total on
// screen is the total on paper; a draft's line priced before its tariff was
// corrected, named with the current fee and mended in one step.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { isDeepStrictEqual, promisify } from 'node:util';

import { dialog, inDays, invokeOk, issuedDaysAgo, notification } from '../lib/app.mjs';
import { startPageSession } from '../lib/chromium.mjs';
import { until } from '../lib/env.mjs';

const PASSWORD = 'regeln-2024';
const german = (iso) => iso.split('-').reverse().join('.');
const text = async (locator) => (await locator.textContent()).replace(/\u00a0/g, ' ');

describe('billing rules on the invoice screens', () => {
  let session, server, problems, page, annaId, sessionDate, overdue, toCancel;
  const ok = (cmd, args) => invokeOk(page, cmd, args);
  const button = (name) => page.getByRole('button', { name, exact: true });

  before(async () => {
    session = await startPageSession();
    ({ server, problems, page } = session);
    await page.goto(server.origin + '/');
    await dialog(page).getByText('Datenbank erstellen').waitFor();
    await ok('init_database', { password: PASSWORD });
    await ok('save_praxis_stammdaten', {
      stammdaten: {
        praxisname: 'Praxis Test',
        inhaber: 'Dr. Test',
        strasse: 'Weg 1',
        plz: '12345',
        ort: 'Berlin',
        defaultSteigerungsfaktor: 2.3,
        zahlungsfristTage: 14,
        mahnfristTage: 14,
        mahngebuehr1: 2.5,
        mahngebuehr2: 5,
        mahngebuehr3: 10,
        arbeitszeitStart: '08:00',
        arbeitszeitEnde: '18:00',
      },
    });
    const address = { strasse: 'Hauptstr. 1', plz: '12345', ort: 'Berlin' };
    annaId = await ok('create_patient', { patient: { name: 'Anna Berg', geburtsdatum: '1980-04-01', steigerungsfaktor: 2.3, ...address } });
    // Two invoices issued 20 days ago: one to dun, one to cancel.
    overdue = await issuedDaysAgo(page, server, 20, annaId);
    toCancel = await issuedDaysAgo(page, server, 20, annaId);
    const therapie = (await ok('get_therapien_by_patient', { patientId: annaId }))[0];
    sessionDate = inDays(-3);
    for (const [goaCode, uhrzeit] of [
      ['870', '09:00'],
      ['9999', '11:00'], // a code without a tariff
    ]) {
      const terminId = await ok('create_termin', { termin: { datum: sessionDate, uhrzeit } });
      await ok('create_sitzung', { sitzung: { terminId, therapieId: therapie.id, goaCode } });
    }
    await page.reload();
    await page.getByText('Willkommen in Praxis Test').waitFor();
  });

  after(async () => {
    await session?.close();
  });

  test('the wizard says a code has no tariff and refuses to bill it', async () => {
    await page.goto(`${server.origin}/#/rechnungen/neu?patientId=${annaId}`);
    await page.getByText('Ausgewählt').waitFor();
    await button('Weiter').click();
    const untariffed = page.getByTestId('session-card').filter({ hasText: '9999' });
    await untariffed.getByText('kein Tarif').waitFor();
    await untariffed.click();
    await button('Weiter').click();
    const table = page.getByTestId('positions-table');
    await table
      .getByText(`Für die GOÄ-Ziffer 9999 gibt es am ${german(sessionDate)} keinen Tarif: Die Sitzung kann so nicht abgerechnet werden.`)
      .waitFor();
    await table.getByLabel('Einzelbetrag').fill('40');
    assert.equal(await button('Weiter').isDisabled(), true);
    await page.goto(`${server.origin}/#/rechnungen`);
    await page.getByRole('heading', { name: 'Rechnungen' }).first().waitFor();
  });

  test('the wizard refuses a factor outside 1,0 to 3,5 or none and a single fee other than the GOÄ fee; the draft is dated on issue', async () => {
    await page.goto(`${server.origin}/#/rechnungen/neu?patientId=${annaId}`);
    await page.getByText('Ausgewählt').waitFor();
    await button('Weiter').click();
    await page.getByTestId('session-card').filter({ hasText: '870' }).click();
    await button('Weiter').click();
    const table = page.getByTestId('positions-table');
    for (const [typed, message] of [
      ['0,5', 'Der Steigerungsfaktor muss zwischen 1,0 und 3,5 liegen.'],
      ['35', 'Der Steigerungsfaktor muss zwischen 1,0 und 3,5 liegen.'],
      ['2,345', 'Der Steigerungsfaktor darf höchstens zwei Nachkommastellen haben.'],
      ['', 'Bitte eine Zahl eingeben'],
    ]) {
      await table.getByLabel('Faktor').fill(typed);
      await table.getByText(message).waitFor();
      assert.equal(await button('Weiter').isDisabled(), true);
    }
    await table.getByLabel('Faktor').fill('1,8');
    // 750 points × 5.82873 ct × 1.8, rounded once.
    await page.getByTestId('positions-total').filter({ hasText: '78,69 €' }).waitFor();
    await table.getByLabel('Einzelbetrag').fill('50');
    await table.getByText('Der Einzelbetrag ist die GOÄ-Gebühr der Ziffer 870: 43,72 €.').waitFor();
    assert.equal(await button('Weiter').isDisabled(), true);
    await table.getByLabel('Einzelbetrag').fill('43,72');
    await page.getByTestId('positions-total').filter({ hasText: '78,69 €' }).waitFor();
    assert.equal(await button('Weiter').isDisabled(), false);
    await button('Weiter').click();

    await page.getByTestId('wizard-datum').getByText('Tag der Ausstellung').waitFor();
    assert.equal(await page.getByLabel('Rechnungsdatum').count(), 0);
    await button('Entwurf erstellen').click();
    await notification(page, 'Entwurf erstellt');
    await page.waitForURL(/#\/rechnungen\/\d+$/);
    const id = Number(page.url().match(/(\d+)$/)[1]);
    const [position] = await ok('get_rechnungs_positionen', { rechnungId: id });
    assert.equal(position.betrag, 78.69);
    assert.equal((await ok('get_rechnung', { id })).rechnungsdatum, inDays(0));
  });

  test('a draft says it is dated on issue; one saved on another day is issued with today after asking', async () => {
    const id = Number(page.url().match(/(\d+)$/)[1]);
    await page.getByText('Eine Rechnung wird mit dem Tag datiert, an dem sie ausgestellt wird.').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Rechnungsdatum bearbeiten' }).count(), 0);
    // A draft left from the day before.
    const draft = await ok('get_rechnung', { id });
    await ok('update_rechnung', { id, rechnung: { rechnungsdatum: inDays(-1), diagnoseText: draft.diagnoseText } });
    await page.reload();
    await page.getByRole('heading', { name: draft.rechnungsnummer }).waitFor();

    await button('Ausstellen').click();
    const ask = dialog(page);
    // Only today's date, the one it is issued with: the draft never showed its own.
    await ask.getByText(`Die Rechnung wird heute ausgestellt und mit dem heutigen Datum (${german(inDays(0))}) datiert.`).waitFor();
    assert.equal(await ask.getByText(german(inDays(-1)), { exact: false }).count(), 0);
    await ask.getByRole('button', { name: 'Mit heutigem Datum ausstellen' }).click();
    await notification(page, 'Rechnung ausgestellt');
    const issued = await ok('get_rechnung', { id });
    assert.equal(issued.rechnungsdatum, inDays(0));
    assert.equal(issued.status, 'versendet');
  });

  test('cancelling asks with the amount; the pair is neither open nor overdue anywhere', async () => {
    await page.getByRole('link', { name: 'Rechnungen' }).click();
    const card = page.getByTestId('invoice-card').filter({ hasText: toCancel.nummer });
    await card.getByRole('button', { name: 'Aktionen' }).click();
    await page.getByRole('menuitem', { name: 'Stornieren' }).click();
    await page
      .getByTestId('storno-confirm')
      .getByText(`Möchten Sie die Rechnung ${toCancel.nummer} über 100,55 € stornieren?`, { exact: false })
      .waitFor();
    await dialog(page).getByRole('button', { name: 'Stornieren' }).click();
    await notification(page, 'Rechnung storniert');
    const pair = page.getByTestId('cancellation-pair-card');
    await pair.getByText(`${toCancel.nummer} (Storniert)`).waitFor();
    await pair.getByText('Nicht ausgeglichen').waitFor();

    await page.locator('label', { hasText: /^Offen$/ }).click(); // the filter, not a status badge
    await page.getByTestId('invoice-card').filter({ hasText: overdue.nummer }).waitFor();
    assert.equal(await pair.count(), 0);
    await page.getByText('Alle', { exact: true }).click();

    await page.getByRole('link', { name: 'Dashboard' }).click();
    await page.getByText('Überfällige Rechnungen').first().waitFor();
    // Open: the overdue invoice and the one issued today; the pair counts nowhere. The
    // summary read before the cancellation may show first, until its new read is back.
    const open = page.getByTestId('counter-Offene Rechnungen').getByTestId('counter-value');
    const shown = async () => ({ open: await text(open), cancelled: await page.getByText(toCancel.nummer, { exact: true }).count() });
    await until(async () => (isDeepStrictEqual(await shown(), { open: '2', cancelled: 0 }) ? true : undefined), {
      what: 'two open invoices, the cancelled one not among them',
    }).catch(async (e) => assert.fail(`${e.message}: ${JSON.stringify(await shown())}`));
    await page.getByText(overdue.nummer, { exact: true }).first().waitFor();
  });

  test('a dunning letter is dated today, and only the level that is due is offered', async () => {
    await page.getByText(overdue.nummer, { exact: true }).first().click();
    await page.getByRole('heading', { name: overdue.nummer }).waitFor();
    await page.getByTestId('mahnverlauf').getByRole('button', { name: 'Zahlungserinnerung erstellen' }).click();
    const d = dialog(page);
    const mahndatum = d.getByLabel('Mahndatum');
    assert.equal(await mahndatum.inputValue(), german(inDays(0)));
    assert.equal(await mahndatum.getAttribute('readonly'), '');
    await d.getByLabel('Fällig bis').fill(german(inDays(0)));
    await d.getByLabel('Fällig bis').press('Tab');
    await d.getByText('Das Fälligkeitsdatum muss nach dem Mahndatum liegen.').waitFor();
    assert.equal(await d.getByRole('button', { name: 'Zahlungserinnerung erstellen' }).isDisabled(), true);
    await d.getByLabel('Fällig bis').fill(german(inDays(14)));
    await d.getByLabel('Fällig bis').press('Tab');
    await d
      .getByTestId('next-level')
      .getByText(`Die 2. Mahnung ist ab dem ${german(inDays(15))} möglich.`)
      .waitFor();
    // The level's fee from the settings, totalled as on paper.
    assert.equal(await d.getByLabel('Mahngebühr').inputValue(), '2,50 €');
    // Level 1 is a reminder everywhere the dialog names it: never "1. Mahnung".
    await d.getByText('Standardwert für Zahlungserinnerung: 2,50 €').waitFor();
    await d.getByText('Eine Zahlungserinnerung wird mit dem Tag datiert, an dem sie erstellt wird.').waitFor();
    await d.getByTestId('dunning-summary').getByText('103,05 €').waitFor();
    await d.getByRole('button', { name: 'Zahlungserinnerung erstellen' }).click();
    await d.getByText('Die Zahlungserinnerung wurde erfolgreich erstellt.').waitFor();
    await notification(page, 'Zahlungserinnerung erstellt');
    assert.equal(await d.getByText('1. Mahnung').count(), 0);
    await button('PDF exportieren').click();
    const saved = path.join(server.home, 'Documents', 'Velmoran', 'Mahnungen', `Mahnung1_${overdue.nummer}.pdf`);
    await page.getByText(`Zahlungserinnerung wurde gespeichert: ${saved}`).waitFor();
    const { stdout } = await promisify(execFile)('pdftotext', [saved, '-']);
    assert.match(stdout, /Mahngebühr 1\. Mahnung: 2\.50 EUR/);
    assert.match(stdout, /Gesamtbetrag: 103\.05 EUR/);

    // The second level is not offered before the reminder's due date has passed.
    const card = page.getByTestId('mahnverlauf');
    await card
      .getByTestId('next-level')
      .getByText(`Die 2. Mahnung ist ab dem ${german(inDays(15))} möglich.`)
      .waitFor();
    assert.equal(await button('2. Mahnung erstellen').count(), 0);
    await page.getByRole('button', { name: 'Weitere Aktionen' }).click();
    await page.getByRole('menuitem', { name: 'Stornieren' }).waitFor();
    assert.equal(await page.getByRole('menuitem', { name: '2. Mahnung erstellen' }).count(), 0);
    await page.keyboard.press('Escape');
  });

  test('a draft priced before its tariff was corrected names the line with the current fee, refuses to issue and takes the fee in one step', async () => {
    // 855 at 2.3 with its built-in 722 points (42,08 €), then a correction to 300 points (17,49 €) from before the session.
    const [therapie] = await ok('get_therapien_by_patient', { patientId: annaId });
    const terminId = await ok('create_termin', { termin: { datum: sessionDate, uhrzeit: '14:00' } });
    const sitzungId = await ok('create_sitzung', { sitzung: { terminId, therapieId: therapie.id, goaCode: '855' } });
    const id = await ok('create_rechnung', { rechnung: { patientId: annaId, rechnungsdatum: inDays(0) } });
    await ok('create_rechnungs_position', {
      position: {
        rechnungId: id,
        sitzungId,
        beschreibung: `855 - Testverfahren (${german(sessionDate)})`,
        einzelbetrag: 42.08,
        steigerungsfaktor: 2.3,
        betrag: 96.79,
      },
    });
    await ok('create_goa_tarif', { tarif: { code: '855', beschreibung: 'Testverfahren', punktzahl: 300, gueltigAb: inDays(-30) } });
    // Read afresh: the tariff and the session came from outside the page.
    await page.goto(`${server.origin}/#/rechnungen/${id}`);
    await page.reload();
    const stale = page.getByTestId('stale-line');
    await stale
      .getByText(`Nicht mehr gültig: Die GOÄ-Gebühr der Ziffer 855 am ${german(sessionDate)} ist 17,49 €, die Position rechnet 42,08 €.`)
      .waitFor();

    await button('Ausstellen').click();
    await notification(page, 'Fehler');
    await page
      .getByText(`Position 1 „855 - Testverfahren (${german(sessionDate)})“: Der Einzelbetrag 42,08 € ist nicht die GOÄ-Gebühr`, {
        exact: false,
      })
      .first()
      .waitFor();
    assert.equal((await ok('get_rechnung', { id })).status, 'entwurf');

    await stale.getByRole('button', { name: 'Aktuelle Gebühr übernehmen (17,49 €)' }).click();
    await notification(page, 'Gespeichert');
    // 300 points × 5.82873 ct × 2.3, rounded once.
    await page.getByTestId('positions-total').filter({ hasText: '40,22 €' }).waitFor();
    await stale.waitFor({ state: 'detached' });
    await button('Ausstellen').click();
    await notification(page, 'Rechnung ausgestellt');
    const [line] = await ok('get_rechnungs_positionen', { rechnungId: id });
    assert.deepEqual([line.einzelbetrag, line.steigerungsfaktor, line.betrag], [17.49, 2.3, 40.22]);
    await ok('delete_goa_tarif', { id: (await ok('get_goa_tarife')).find((t) => t.code === '855' && t.punktzahl === 300).id });
  });

  test('no policy violation and no page error', async () => {
    assert.deepEqual(await page.evaluate(() => window.__cspViolations), []);
    assert.deepEqual(problems, []);
  });
});
