// The billing rules on the invoice screens in Chromium against the test server:
// factors and invoice dates the wizard and the draft refuse, a draft dated ahead
// issued with today's date after asking, a cancelled pair that asks for no payment,
// and dunning letters dated after the previous due date with the fee of their
// level, whose total on screen is the total on paper.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { isDeepStrictEqual, promisify } from 'node:util';

import { dialog, inDays, invokeOk, notification } from '../lib/app.mjs';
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
        mahngebuehr1: 0,
        mahngebuehr2: 5,
        mahngebuehr3: 10,
        arbeitszeitStart: '08:00',
        arbeitszeitEnde: '18:00',
      },
    });
    const address = { strasse: 'Hauptstr. 1', plz: '12345', ort: 'Berlin' };
    annaId = await ok('create_patient', { patient: { name: 'Anna Berg', geburtsdatum: '1980-04-01', steigerungsfaktor: 2.3, ...address } });
    // Two invoices issued 20 days ago: one to cancel, one to dun.
    for (const which of ['overdue', 'toCancel']) {
      const id = await ok('create_rechnung', { rechnung: { patientId: annaId, rechnungsdatum: inDays(-20) } });
      await ok('create_rechnungs_position', { position: { rechnungId: id, beschreibung: 'Psychotherapie', betrag: 100 } });
      const nummer = await ok('send_rechnung', { id });
      if (which === 'overdue') overdue = { id, nummer };
      else toCancel = { id, nummer };
    }
    const therapie = (await ok('get_therapien_by_patient', { patientId: annaId }))[0];
    sessionDate = inDays(-3);
    const terminId = await ok('create_termin', { termin: { datum: sessionDate, uhrzeit: '09:00' } });
    await ok('create_sitzung', { sitzung: { terminId, therapieId: therapie.id, goaCode: '870' } });
    await page.reload();
    await page.getByText('Willkommen in Praxis Test').waitFor();
  });

  after(async () => {
    await session?.close();
  });

  test('the wizard refuses a factor below 1.0 and a date before the session', async () => {
    await page.goto(`${server.origin}/#/rechnungen/neu?patientId=${annaId}`);
    await page.getByText('Ausgewählt').waitFor();
    await button('Weiter').click();
    await page.getByTestId('session-card').click();
    await button('Weiter').click();
    const table = page.getByTestId('positions-table');
    await table.getByLabel('Faktor').fill('0.5');
    await table.getByText('Der Steigerungsfaktor muss mindestens 1,0 betragen.').waitFor();
    assert.equal(await button('Weiter').isDisabled(), true);
    await table.getByLabel('Faktor').fill('1.8');
    // 750 points × 5.82873 ct × 1.8, rounded once.
    await page.getByTestId('positions-total').filter({ hasText: '78,69 €' }).waitFor();
    assert.equal(await button('Weiter').isDisabled(), false);
    await button('Weiter').click();

    const datum = page.getByLabel('Rechnungsdatum');
    await datum.fill(german(inDays(-4)));
    await datum.press('Tab');
    await page.getByText(`Das Rechnungsdatum darf nicht vor der letzten abgerechneten Sitzung (${german(sessionDate)}) liegen.`).waitFor();
    assert.equal(await button('Entwurf erstellen').isDisabled(), true);
    await datum.fill(german(inDays(0)));
    await datum.press('Tab');
    await button('Entwurf erstellen').click();
    await notification(page, 'Entwurf erstellt');
    await page.waitForURL(/#\/rechnungen\/\d+$/);
    const [position] = await ok('get_rechnungs_positionen', { rechnungId: Number(page.url().match(/(\d+)$/)[1]) });
    assert.equal(position.betrag, 78.69);
  });

  test('a draft is not dated before its session; one dated ahead is issued with today after asking', async () => {
    const id = Number(page.url().match(/(\d+)$/)[1]);
    await page.getByText('Rechnungsdatum', { exact: true }).hover();
    await page.getByRole('button', { name: 'Rechnungsdatum bearbeiten' }).click();
    const field = page.getByLabel('Rechnungsdatum', { exact: true });
    await field.fill(german(inDays(-4)));
    await field.press('Tab');
    await page.getByText(`Das Rechnungsdatum darf nicht vor der letzten abgerechneten Sitzung (${german(sessionDate)}) liegen.`).waitFor();
    await field.press('Enter');
    await field.fill(german(inDays(3)));
    await field.press('Enter');
    await page.getByText('Rechnungsdatum aktualisiert.').waitFor();
    assert.equal((await ok('get_rechnung', { id })).rechnungsdatum, inDays(3));

    await button('Ausstellen').click();
    const ask = dialog(page);
    await ask.getByText(`Das Rechnungsdatum ${german(inDays(3))} liegt in der Zukunft.`, { exact: false }).waitFor();
    await ask.getByText(`mit dem heutigen Datum (${german(inDays(0))})`, { exact: false }).waitFor();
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
      .getByText(`Möchten Sie die Rechnung ${toCancel.nummer} über 100,00 € stornieren?`, { exact: false })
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

  test('dunning letters come after the previous due date, with the fee of their level, totalled as on paper', async () => {
    await page.getByText(overdue.nummer, { exact: true }).first().click();
    await page.getByRole('heading', { name: overdue.nummer }).waitFor();
    await button('1. Mahnung erstellen').click();
    const d = dialog(page);
    const mahndatum = d.getByLabel('Mahndatum');
    assert.equal(await mahndatum.inputValue(), german(inDays(0)));
    await mahndatum.fill(german(inDays(-6)));
    await mahndatum.press('Tab');
    await d.getByText(`Das Mahndatum muss nach der Fälligkeit der Rechnung (${german(inDays(-6))}) liegen.`).waitFor();
    assert.equal(await button('Zahlungserinnerung erstellen').isDisabled(), true);
    await mahndatum.fill(german(inDays(0)));
    await mahndatum.press('Tab');
    await d.getByLabel('Fällig bis').fill(german(inDays(0)));
    await d.getByLabel('Fällig bis').press('Tab');
    await d.getByText('Das Fälligkeitsdatum muss nach dem Mahndatum liegen.').waitFor();
    await d.getByLabel('Fällig bis').fill(german(inDays(14)));
    await d.getByLabel('Fällig bis').press('Tab');
    await button('Zahlungserinnerung erstellen').click();
    await d.getByText('Die Zahlungserinnerung wurde erfolgreich erstellt.').waitFor();
    await button('Schließen').click();

    await button('2. Mahnung erstellen').click();
    // The day after the reminder's due date, and the level's fee from the settings.
    assert.equal(await d.getByLabel('Mahndatum').inputValue(), german(inDays(15)));
    assert.equal(await d.getByLabel('Mahngebühr').inputValue(), '€ 5.00');
    const summary = d.getByTestId('dunning-summary');
    await summary.getByText('105,00 €').waitFor();
    await button('2. Mahnung erstellen').last().click();
    await d.getByText('Die 2. Mahnung wurde erfolgreich erstellt.').waitFor();
    await button('PDF exportieren').click();
    const saved = path.join(server.home, 'Documents', 'Velmoran', 'Mahnungen', `Mahnung2_${overdue.nummer}.pdf`);
    await page.getByText(`Mahnung wurde gespeichert: ${saved}`).waitFor();
    const { stdout } = await promisify(execFile)('pdftotext', [saved, '-']);
    assert.match(stdout, /Mahngebühr 2\. Mahnung: 5\.00 EUR/);
    assert.match(stdout, /Gesamtbetrag: 105\.00 EUR/);
  });

  test('no policy violation and no page error', async () => {
    assert.deepEqual(await page.evaluate(() => window.__cspViolations), []);
    assert.deepEqual(problems, []);
  });
});
