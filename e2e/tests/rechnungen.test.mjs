// The invoice screens in Chromium against the test server: the wizard from a
// patient's sessions to an issued invoice, its preview, print and PDF, payment,
// cancellation into a pair, the list's filters, and dunning at three levels.
import assert from 'node:assert/strict';
import { access, mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { dialog, inDays, invokeOk, issuedDaysAgo, notification, sessionLine } from '../lib/app.mjs';
import { startPageSession } from '../lib/chromium.mjs';
import { artifactsDir, until } from '../lib/env.mjs';
import { fillRechnung } from '../lib/longRechnung.mjs';
import { pagesDrawnApart } from '../lib/pageImages.mjs';

const PASSWORD = 'rechnungen-2024';
const german = (iso) => iso.split('-').reverse().join('.');
const daysAgo = (n) => inDays(-n);
const YEAR = new Date().getFullYear();
// Amounts are formatted with a no-break space before the euro sign.
const text = async (locator) => (await locator.textContent()).replace(/\u00a0/g, ' ');
const screenshot = async (page, name) => {
  await page.waitForTimeout(300); // transitions, for the picture only
  await page.screenshot({ path: path.join(artifactsDir, `${name}.png`), fullPage: true });
};
const buttonOn = (page, name) => page.getByRole('button', { name, exact: true });

// A new store with the patient Anna Berg, on the page of a session of its own.
async function storeWithAnna() {
  const session = await startPageSession();
  const { page } = session;
  await mkdir(artifactsDir, { recursive: true });
  await page.goto(session.server.origin + '/');
  await dialog(page).getByText('Datenbank erstellen').waitFor();
  await invokeOk(page, 'init_database', { password: PASSWORD });
  const address = { strasse: 'Hauptstr. 1', plz: '12345', ort: 'Berlin' };
  const annaId = await invokeOk(page, 'create_patient', {
    patient: { name: 'Anna Berg', geburtsdatum: '1980-04-01', steigerungsfaktor: 2.3, ...address },
  });
  return { session, annaId };
}

describe('invoice screens', () => {
  let session, server, problems, page, annaId, sessionDate;
  const ok = (cmd, args) => invokeOk(page, cmd, args);
  const shot = (name) => screenshot(page, name);
  const button = (name) => buttonOn(page, name);
  const weiter = () => button('Weiter');
  const menu = async (item) => {
    await page.getByRole('button', { name: 'Weitere Aktionen' }).click();
    await page.getByRole('menuitem', { name: item }).click();
  };

  before(async () => {
    ({ session, annaId } = await storeWithAnna());
    ({ server, problems, page } = session);
    const therapie = (await ok('get_therapien_by_patient', { patientId: annaId }))[0];
    sessionDate = daysAgo(3);
    const terminId = await ok('create_termin', { termin: { datum: sessionDate, uhrzeit: '09:00' } });
    await ok('create_sitzung', { sitzung: { terminId, therapieId: therapie.id, goaCode: '870' } });
    await page.reload();
    await page.getByText('Willkommen in Ihrer Praxisverwaltung').waitFor();
  });

  after(async () => {
    await session?.close();
  });

  test('the wizard keeps its place through Back and a reload, in the address only', async () => {
    await page.getByRole('link', { name: 'Rechnungen' }).click();
    await page.getByText('Keine Rechnungen').waitFor();
    await button('Neue Rechnung').first().click();
    await page.getByTestId('wizard-patient').filter({ hasText: 'Anna Berg' }).click();
    await weiter().click();
    await page.getByTestId('session-card').click();
    await page.getByText('1 von 1 ausgewählt').waitFor();
    await weiter().click();
    await page.getByTestId('positions-table').waitFor();
    const sitzungId = (await ok('get_unbilled_sitzungen', { patientId: annaId }))[0].id;
    assert.equal(new URL(page.url()).hash, `#/rechnungen/neu?patientId=${annaId}&sitzungen=${sitzungId}&schritt=3`);

    await page.reload();
    await page.getByTestId('positions-table').getByText('870 - Verhaltenstherapie', { exact: false }).waitFor();
    assert.equal(await text(page.getByTestId('positions-total')), '100,55 €');
    const stored = await page.evaluate(() => [JSON.stringify({ ...localStorage }), JSON.stringify({ ...sessionStorage })]);
    assert.ok(!stored.some((s) => s.includes('sitzung') || s.includes(String(annaId) + ',')), stored.join('\n'));

    // Back walks the steps with the choices kept; Forward returns.
    await page.goBack();
    await page.getByText('1 von 1 ausgewählt').waitFor();
    await page.goBack();
    await page.getByTestId('wizard-patient').filter({ hasText: 'Anna Berg' }).getByText('Ausgewählt').waitFor();
    assert.equal(new URL(page.url()).hash, `#/rechnungen/neu?patientId=${annaId}&sitzungen=${sitzungId}`);
    await page.goForward();
    await page.getByText('1 von 1 ausgewählt').waitFor();
    // The wizard's own "Zurück" is the same step back.
    await button('Zurück').last().click();
    await page.getByTestId('wizard-patient').first().waitFor();
    await page.goBack();
    await page.getByText('Keine Rechnungen').waitFor();

    // An address further on than its state allows shows the furthest step it does.
    await page.goto(`${server.origin}/#/rechnungen/neu?patientId=${annaId}&sitzungen=99999&schritt=4`);
    await page.getByText('0 von 1 ausgewählt').waitFor();
    assert.equal(new URL(page.url()).hash, `#/rechnungen/neu?patientId=${annaId}&schritt=2`);
    await page.getByRole('link', { name: 'Rechnungen' }).click();
    await page.getByText('Keine Rechnungen').waitFor();
  });

  test('the wizard: patient, sessions, positions with reasons, draft', async () => {
    await page.getByRole('link', { name: 'Rechnungen' }).click();
    await page.getByText('Keine Rechnungen').waitFor();
    await button('Neue Rechnung').first().click();
    for (const label of ['Patient', 'Sitzungen', 'Positionen', 'Abschluss']) await page.getByText(label, { exact: true }).first().waitFor();
    assert.equal(await weiter().isDisabled(), true);
    await page.getByTestId('wizard-patient').filter({ hasText: 'Anna Berg' }).click();
    await page.getByText('Ausgewählt').waitFor();
    await weiter().click();

    const card = page.getByTestId('session-card');
    await card.getByText('43,72 €').waitFor();
    await page.getByText('0 von 1 ausgewählt').waitFor();
    assert.equal(await weiter().isDisabled(), true);
    await card.click();
    await page.getByText('1 von 1 ausgewählt').waitFor();
    await weiter().click();

    const table = page.getByTestId('positions-table');
    await table.getByText(`870 - Verhaltenstherapie Einzelbehandlung (${german(sessionDate)})`).waitFor();
    assert.equal(await table.getByLabel('Einzelbetrag').inputValue(), '43,72');
    const faktor = table.getByLabel('Faktor');
    assert.equal(await faktor.inputValue(), '2,30');
    await table.getByText('100,55 €').first().waitFor();
    assert.equal(await text(page.getByTestId('positions-total')), '100,55 €');
    await shot('rechnung-neu-positionen');

    // A raised factor needs a reason before the wizard goes on.
    await faktor.fill('3,5');
    await page.getByText('Bei Steigerungsfaktor > 2,3 ist eine Begründung erforderlich (GOÄ-Pflicht).').waitFor();
    assert.equal(await weiter().isDisabled(), true);
    await table.getByRole('button', { name: 'Begründung' }).click();
    await page.getByText('Neue Begründung hinzufügen').click();
    await page.getByPlaceholder('Neue Begründung eingeben...').fill('  Erhöhter Zeitaufwand  ');
    await page.keyboard.press('Enter');
    await table.getByRole('button', { name: 'Begründung' }).getByText('Erhöhter Zeitaufwand').waitFor();
    assert.equal(await weiter().isDisabled(), false);
    // Edited in place, then deleted: the current reason goes with it.
    await table.getByRole('button', { name: 'Begründung' }).click();
    await page.getByRole('button', { name: 'Erhöhter Zeitaufwand bearbeiten' }).click();
    await page.getByLabel('Begründung bearbeiten').fill('Besondere Schwierigkeit');
    await page.keyboard.press('Enter');
    await table.getByRole('button', { name: 'Begründung' }).getByText('Besondere Schwierigkeit').waitFor();
    await page.getByRole('button', { name: 'Besondere Schwierigkeit löschen' }).click();
    await table.getByRole('button', { name: 'Begründung' }).getByText('Begründung wählen...').waitFor();
    assert.equal(await weiter().isDisabled(), true);
    await page.keyboard.press('Escape');
    const reasons = (await ok('get_begruendungen', {})).map((b) => b.text);
    assert.ok(!reasons.some((t) => t === 'Besondere Schwierigkeit' || t === 'Erhöhter Zeitaufwand'), reasons.join('\n'));

    await faktor.fill('2,3');
    await page.getByTestId('positions-total').filter({ hasText: '100,55 €' }).waitFor();
    await weiter().click();
    await page.getByText('Eine fortlaufende Rechnungsnummer wird erst beim', { exact: false }).waitFor();
    assert.equal(await text(page.getByTestId('wizard-total')), '100,55 €');
    // The first position call fails: the draft is kept, and pressing again completes it.
    let failures = 1;
    await page.route('**/__velmoran/invoke', async (route) => {
      if (!/"create_rechnungs_position"/.test(route.request().postData() ?? '') || failures-- <= 0) return route.fallback();
      await route.fulfill({
        contentType: 'application/json',
        body: JSON.stringify({ ok: false, value: { type: 'Sql', details: 'disk I/O error' } }),
      });
    });
    await button('Entwurf erstellen').click();
    await page.getByText('Rechnung konnte nicht erstellt werden.').waitFor();
    assert.equal((await ok('get_rechnungen', {})).length, 1);
    await button('Entwurf erstellen').click();
    await notification(page, 'Entwurf erstellt');
    await page.unrouteAll({ behavior: 'wait' });
    assert.equal((await ok('get_rechnungen', {})).length, 1, 'no second draft');
    await page.waitForURL(/#\/rechnungen\/\d+$/);
    const id = Number(page.url().match(/(\d+)$/)[1]);
    await page.getByRole('heading', { name: `ENTWURF-${id}` }).waitFor();
    await page.getByText('Entwurf', { exact: true }).first().waitFor();
    const positions = await ok('get_rechnungs_positionen', { rechnungId: id });
    assert.equal(positions.length, 1);
    assert.equal(positions[0].betrag, 100.55);
    assert.equal(positions[0].einzelbetrag, 43.72);
  });

  test('a draft position raised without a reason is refused', async () => {
    await page.getByRole('button', { name: 'Position bearbeiten' }).click();
    const table = page.getByTestId('positions-table');
    await table.getByLabel('Faktor').fill('2,5');
    // Priced from the tariff's 750 points (43.72 × 2.5 would be 109.30).
    await table.getByText('109,29 €').first().waitFor();
    await table.getByRole('button', { name: 'Speichern' }).click();
    await notification(page, 'Fehler');
    await page.getByText('Bei Steigerungsfaktor > 2,3 ist eine Begründung erforderlich').waitFor();
    await page.keyboard.press('Escape');
    await table.getByText('2,30').waitFor();
  });

  test('issued: number, read-only positions, preview with zoom, print and PDF', async () => {
    await button('Ausstellen').click();
    await notification(page, 'Rechnung ausgestellt');
    await page.getByText(`Rechnungsnummer ${YEAR}-0001 wurde vergeben.`).waitFor();
    await page.getByRole('heading', { name: `${YEAR}-0001` }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Position bearbeiten' }).count(), 0);
    assert.equal(await button('Sitzung hinzufügen').count(), 0);
    assert.equal(await page.getByRole('button', { name: 'Rechnungsdatum bearbeiten' }).count(), 0);

    await button('Ansicht').click();
    const pages = page.getByTestId('preview-page');
    await pages.first().locator('img').waitFor();
    assert.match(await pages.first().locator('img').getAttribute('src'), /^blob:/);
    // Each page image draws what the typesetter drew.
    const id = Number(page.url().match(/(\d+)$/)[1]);
    const typeset = await ok('generate_rechnung_svg', { rechnungId: id });
    assert.equal(await pages.count(), typeset.length);
    const differing = await page.evaluate(pagesDrawnApart, typeset);
    assert.deepEqual(differing, [], 'pages drawn differently');
    assert.equal(await page.locator('[role=dialog] svg text').count(), 0, 'no typeset markup in the page');
    const zoom = page.getByTestId('preview-zoom');
    for (let i = 0; i < 9; i++) await page.keyboard.press('+');
    assert.equal(await zoom.textContent(), '300%');
    assert.equal(await page.getByRole('button', { name: 'Vergrößern' }).isDisabled(), true);
    await page.keyboard.press('0');
    for (let i = 0; i < 3; i++) await page.keyboard.press('-');
    assert.equal(await zoom.textContent(), '50%');
    await page.keyboard.press('0');

    // Ctrl+P prints a document of page images once they are decoded.
    await page.evaluate(() => {
      window.__printed = null;
      new MutationObserver((records) => {
        for (const r of records)
          for (const n of r.addedNodes)
            if (n instanceof HTMLIFrameElement)
              n.contentWindow.print = () => {
                const doc = n.contentDocument;
                window.__printed = {
                  pages: doc.querySelectorAll('.page').length,
                  decoded: [...doc.images].every((img) => img.complete && img.naturalWidth > 0),
                  title: doc.title,
                };
              };
      }).observe(document.body, { childList: true });
    });
    await page.keyboard.press('Control+p');
    await page.waitForFunction(() => window.__printed !== null);
    const printed = await page.evaluate(() => window.__printed);
    assert.deepEqual(printed, { pages: await pages.count(), decoded: true, title: 'Drucken' });
    await shot('rechnung-vorschau');

    await button('PDF Export').click();
    await notification(page, 'PDF exportiert');
    const saved = path.join(server.home, 'Documents', 'Velmoran', 'Rechnungen', `Rechnung_${YEAR}-0001.pdf`);
    await page.getByText(`Gespeichert unter: ${saved}`).waitFor();
    await access(saved);
    // The pointer still rests on the export button: Escape closes the sheet, not only its tooltip.
    await page.getByRole('tooltip').filter({ hasText: 'Als PDF exportieren (E)' }).waitFor();
    await page.keyboard.press('Escape');
    await pages.first().waitFor({ state: 'detached' });
  });

  test('an issued invoice previews as issued after its patient and the practice change', async () => {
    const id = Number(page.url().match(/(\d+)$/)[1]);
    const issued = await ok('generate_rechnung_svg', { rechnungId: id });
    const anna = await ok('get_patient', { id: annaId });
    const keep = ['name', 'geburtsdatum', 'strasse', 'plz', 'ort', 'telefon', 'email', 'steigerungsfaktor'];
    const patient = Object.fromEntries(keep.filter((k) => anna[k] !== undefined && anna[k] !== null).map((k) => [k, anna[k]]));
    await ok('update_patient', {
      id: annaId,
      patient: { ...patient, name: 'Anna Umbenannt', strasse: 'Neuer Weg 9', plz: '54321', ort: 'Hamburg' },
    });
    try {
      // Changed behind the page's back: read afresh.
      await page.reload();
      await page.getByRole('heading', { name: `${YEAR}-0001` }).waitFor();
      await button('Ansicht').click();
      const pages = page.getByTestId('preview-page');
      await pages.first().locator('img').waitFor();
      assert.equal(await pages.count(), issued.length);
      assert.deepEqual(await page.evaluate(pagesDrawnApart, issued), [], 'the preview draws the invoice as issued');
      await page.keyboard.press('Escape');
      await pages.first().waitFor({ state: 'detached' });
    } finally {
      await ok('update_patient', { id: annaId, patient });
    }
  });

  test('paid, paid back, cancelled into a pair that the list shows and settles', async () => {
    await menu('Als bezahlt markieren');
    await page.getByText('Rechnung als "bezahlt" markiert.').waitFor();
    await page.getByText('Zahlungsdatum').waitFor();
    await menu('Zahlung zurücknehmen');
    await page.getByText('Rechnung als "versendet" markiert.').waitFor();
    await menu('Stornieren (erstellt Stornorechnung)');
    // It asks first, naming the invoice and its amount; cancelling the question changes nothing.
    const confirm = page.getByTestId('storno-confirm');
    await confirm.getByText(`Möchten Sie die Rechnung ${YEAR}-0001 über 100,55 € stornieren?`, { exact: false }).waitFor();
    await dialog(page).getByRole('button', { name: 'Abbrechen' }).click();
    await confirm.waitFor({ state: 'detached' });
    assert.equal((await ok('get_rechnungen', {})).length, 1);
    await menu('Stornieren (erstellt Stornorechnung)');
    await dialog(page).getByRole('button', { name: 'Stornieren' }).click();
    await notification(page, 'Rechnung storniert');
    await page.getByRole('heading', { name: `${YEAR}-0002` }).waitFor();
    await page.getByText('Dies ist eine Stornorechnung für', { exact: false }).waitFor();

    await page.getByRole('link', { name: 'Rechnungen' }).click();
    const pair = page.getByTestId('cancellation-pair-card');
    await pair.getByText(`${YEAR}-0001 (Storniert)`).waitFor();
    await pair.getByText('Nicht ausgeglichen').waitFor();
    await page.getByText('1 Rechnung', { exact: true }).waitFor();
    // Neither invoice of the pair asks for payment: not in "Offen", not on the dashboard.
    await page.locator('label', { hasText: /^Offen$/ }).click(); // the filter, not a status badge
    await page.getByText('Keine Treffer').waitFor();
    await page.getByText('Alle', { exact: true }).click();
    await pair.waitFor();
    await page.getByText('Bezahlt', { exact: true }).click();
    await page.getByText('Keine Treffer').waitFor();
    await page.getByText('Alle', { exact: true }).click();
    await page.getByPlaceholder('Suchen (Nummer, Patient...)').fill('0002');
    await pair.waitFor();
    await page.getByPlaceholder('Suchen (Nummer, Patient...)').fill('');
    await pair.getByRole('button', { name: 'Aktionen' }).click();
    await page.getByRole('menuitem', { name: 'Als ausgeglichen markieren' }).click();
    await pair.getByText('Ausgeglichen').waitFor();
    await page.getByText('Bezahlt', { exact: true }).click();
    await page.getByText('Keine Treffer').waitFor();
    await page.getByText('Alle', { exact: true }).click();
    await shot('rechnungen-liste');
  });

  test('a page that carries script runs nothing; a failed preview loads again on "Erneut versuchen"', async () => {
    const hostile =
      '<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100" onload="window.__ran=1"><script>window.__ran=2</script><text x="10" y="50">Seite</text></svg>';
    let fail = true;
    await page.route('**/__velmoran/invoke', async (route) => {
      if (!/"generate_rechnung_svg"/.test(route.request().postData() ?? '')) return route.fallback();
      const body = fail ? { ok: false, value: { type: 'PdfGeneration', details: 'kaputt' } } : { ok: true, value: [hostile] };
      await route.fulfill({ contentType: 'application/json', body: JSON.stringify(body) });
    });
    const draftId = await ok('create_rechnung', { rechnung: { patientId: annaId, rechnungsdatum: daysAgo(0) } });
    await ok('create_rechnungs_position', { position: await sessionLine(ok, draftId, annaId, daysAgo(0)) });
    await page.evaluate((id) => (location.hash = `#/rechnungen/${id}`), draftId);
    await button('Ansicht').first().click();
    await page.getByText('Fehler beim Laden: Die PDF-Datei konnte nicht erstellt werden. Bitte prüfen Sie die Vorlagen.').waitFor();
    fail = false;
    await button('Erneut versuchen').click();
    const img = page.getByTestId('preview-page').locator('img');
    await img.waitFor();
    await page.waitForFunction((el) => el.complete && el.naturalWidth > 0, await img.elementHandle());
    assert.equal(await page.evaluate(() => window.__ran), undefined);
    await page.keyboard.press('Escape');
    await page.unrouteAll({ behavior: 'wait' });
    const expected = (p) => p.includes('SVG Load Error');
    problems.splice(0, problems.length, ...problems.filter((p) => !expected(p)));
  });

  test('a preview of several pages shows each page as its part of one image, drawn as the typesetter drew it', async () => {
    const id = await ok('create_rechnung', { rechnung: { patientId: annaId, rechnungsdatum: daysAgo(1) } });
    const typeset = await fillRechnung(ok, id);
    assert.equal(typeset.length, 3);
    // The address changes at once; the draft shown before has an "Ansicht" of its own.
    await page.goto(`${server.origin}/#/rechnungen/${id}`);
    await page.getByRole('heading', { name: `ENTWURF-${id}`, exact: true }).waitFor();
    await button('Ansicht').click();
    await page.waitForFunction(() => {
      const imgs = [...document.querySelectorAll('[data-testid=preview-page] img')];
      return imgs.length === 3 && imgs.every((img) => img.complete && img.naturalWidth > 0);
    });
    const sources = await page
      .getByTestId('preview-page')
      .locator('img')
      .evaluateAll((imgs) => imgs.map((img) => img.src));
    assert.equal(new Set(sources).size, 1, sources.join());
    assert.deepEqual(await page.evaluate(pagesDrawnApart, typeset), [], 'pages drawn differently');
    await shot('rechnung-vorschau-seiten');
    await page.keyboard.press('Escape');
  });

  test('no policy violation and no page error', async () => {
    assert.deepEqual(await page.evaluate(() => window.__cspViolations), []);
    assert.deepEqual(problems, []);
  });
});

// Its own store, whose invoices are issued weeks ago with the server's clock set back
// for them (an invoice is issued on the day it is dated).
describe('overdue invoices and dunning', () => {
  let session, server, problems, page, annaId;
  const ok = (cmd, args) => invokeOk(page, cmd, args);
  const shot = (name) => screenshot(page, name);
  const button = (name) => buttonOn(page, name);
  const backThen = async (days, calls) => {
    await server.setNow(`${daysAgo(days)}T10:00:00`);
    try {
      for (const [cmd, args] of calls) await ok(cmd, args);
    } finally {
      await server.setNow();
    }
  };

  before(async () => {
    ({ session, annaId } = await storeWithAnna());
    ({ server, problems, page } = session);
    await page.reload();
    await page.getByText('Willkommen in Ihrer Praxisverwaltung').waitFor();
  });

  after(async () => {
    await session?.close();
  });

  test("an invoice paid on its page leaves the dashboard's overdue card without a reload", async () => {
    const { id, nummer } = await issuedDaysAgo(page, server, 40, annaId);
    await page.reload();
    await page.getByRole('link', { name: 'Dashboard' }).click();
    const overdue = page.locator('.mantine-Card-root').filter({ hasText: 'Überfällige Rechnungen' });
    await overdue.getByText(nummer, { exact: true }).waitFor();
    await overdue.getByText('Zahlungserinnerung', { exact: true }).waitFor();

    await page.evaluate((rid) => (location.hash = `#/rechnungen/${rid}`), id);
    await page.getByRole('heading', { name: nummer }).waitFor();
    await page.getByRole('button', { name: 'Weitere Aktionen' }).click();
    await page.getByRole('menuitem', { name: 'Als bezahlt markieren' }).click();
    await notification(page, 'Status aktualisiert');
    await page.getByRole('link', { name: 'Dashboard' }).click();
    await page.getByText('Willkommen', { exact: false }).waitFor();
    await until(async () => ((await overdue.count()) === 0 ? true : undefined), { what: 'the overdue card gone' });
  });

  test('dunning: overdue on the dashboard, the third level after two, with its proposals and preview', async () => {
    const praxis = await ok('get_praxis_stammdaten', {});
    const base = praxis ?? {
      praxisname: 'Praxis Test',
      inhaber: 'Dr. Test',
      strasse: 'Weg 1',
      plz: '12345',
      ort: 'Berlin',
      defaultSteigerungsfaktor: 2.3,
      zahlungsfristTage: 14,
      arbeitszeitStart: '08:00',
      arbeitszeitEnde: '18:00',
    };
    const keep = [
      'praxisname',
      'inhaber',
      'titel',
      'strasse',
      'plz',
      'ort',
      'telefon',
      'email',
      'steuernummer',
      'bankName',
      'bankIban',
      'bankBic',
      'defaultSteigerungsfaktor',
      'zahlungsfristTage',
      'arbeitszeitStart',
      'arbeitszeitEnde',
    ];
    const stammdaten = Object.fromEntries(keep.filter((k) => base[k] !== undefined && base[k] !== null).map((k) => [k, base[k]]));
    await ok('save_praxis_stammdaten', {
      stammdaten: { ...stammdaten, mahnfristTage: 21, mahngebuehr1: 0, mahngebuehr2: 5, mahngebuehr3: 10 },
    });
    // Issued 100 days ago; the reminder and the second letter written back then, each
    // once the one before was due (21 days' dunning period).
    const { id: rechnungId, nummer } = await issuedDaysAgo(page, server, 100, annaId);
    const letter = (mahnstufe, days, mahngebuehr) => [
      'create_mahnung',
      { mahnung: { rechnungId, mahnstufe, mahndatum: daysAgo(days), faelligBis: daysAgo(days - 21), mahngebuehr } },
    ];
    await backThen(80, [letter(1, 80, 0)]);
    await backThen(50, [letter(2, 50, 5)]);

    // Made behind the page's back: read afresh.
    await page.reload();
    await page.getByRole('link', { name: 'Dashboard' }).click();
    const row = page.getByText(nummer, { exact: true }).first();
    await row.waitFor();
    await page.getByText('Überfällige Rechnungen').waitFor();
    await page.getByText('3. Mahnung', { exact: true }).waitFor();
    await row.click();
    await page.getByRole('heading', { name: nummer }).waitFor();

    await button('3. Mahnung erstellen').click();
    const d = dialog(page);
    await d.getByText('Standardmäßig 21 Tage nach Mahndatum').waitFor();
    await d.getByText('Standardwert für 3. Mahnung: 10,00 €').waitFor();
    assert.equal(await d.getByLabel('Mahndatum').inputValue(), german(inDays(0)));
    assert.equal(await d.getByLabel('Fällig bis').inputValue(), german(inDays(21)));
    const summary = d.getByTestId('dunning-summary');
    await summary.getByText('Bisherige Mahngebühren:').waitFor();
    await summary.getByText('115,55 €').waitFor();
    await button('3. Mahnung erstellen').last().click();
    await d.getByText('Die 3. Mahnung wurde erfolgreich erstellt.').waitFor();
    await button('PDF exportieren').click();
    const saved = path.join(server.home, 'Documents', 'Velmoran', 'Mahnungen', `Mahnung3_${nummer}.pdf`);
    await page.getByText(`Mahnung wurde gespeichert: ${saved}`).waitFor();
    await access(saved);
    const history = page.getByTestId('mahnverlauf');
    await history.getByText('3. Mahnung', { exact: true }).waitFor();
    await until(async () => ((await page.getByRole('button', { name: /\d\. Mahnung erstellen/ }).count()) === 0 ? true : undefined));
    await shot('rechnung-mahnverlauf');

    // A letter's preview from the history.
    await history.getByRole('button', { name: 'Ansicht' }).first().click();
    await page.getByTestId('preview-page').first().locator('img').waitFor();
    await page.keyboard.press('Escape');
  });

  test('no policy violation and no page error', async () => {
    assert.deepEqual(await page.evaluate(() => window.__cspViolations), []);
    assert.deepEqual(problems, []);
  });
});
