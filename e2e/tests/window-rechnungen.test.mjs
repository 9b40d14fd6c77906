// The new-invoice wizard up to the issued invoice and its preview in the real
// window (WebKitWebDriver): the shipped scheme, policy and bridge with page images;
// a draft priced before its tariff was corrected, mended in one step.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, test } from 'node:test';

import { until } from '../lib/env.mjs';
import { fillRechnung } from '../lib/longRechnung.mjs';
import { pagesDrawnApart } from '../lib/pageImages.mjs';
import { screenOnFailure } from '../lib/screen.mjs';
import { needsDisplay, openWindow } from '../lib/window.mjs';

const PASSWORD = 'fenster-rechnung-2024';

describe('invoices in the real window', needsDisplay, () => {
  afterEach(screenOnFailure);
  let w;
  before(async () => {
    w = await openWindow();
  });
  after(() => w?.close());

  // The last matching enabled button: the wizard's own buttons stand below its head.
  const button = (label) =>
    until(
      async () => {
        const all = await w.session.findAll(
          `//button[not(@disabled) and not(@data-disabled)][.//*[normalize-space(text())=${JSON.stringify(label)}]]`,
        );
        return all[all.length - 1];
      },
      { timeout: 30000, what: `button "${label}"` },
    );

  test('wizard to the issued invoice and its preview', async () => {
    const { session, ok, byText, screenshot, noPolicyViolation } = w;
    await byText('Datenbank erstellen');
    await ok('init_database', { password: PASSWORD });
    const patientId = await ok('create_patient', {
      patient: { name: 'Fenja Fenster', geburtsdatum: '1985-05-05', strasse: 'Glasweg 2', plz: '10115', ort: 'Berlin' },
    });
    const therapie = (await ok('get_therapien_by_patient', { patientId }))[0];
    const terminId = await ok('create_termin', { termin: { datum: '2026-01-06', uhrzeit: '10:00' } });
    await ok('create_sitzung', { sitzung: { terminId, therapieId: therapie.id, goaCode: '870' } });
    await session.execute(`location.hash = '#/rechnungen/neu?patientId=${patientId}'; location.reload();`);

    await byText('Erstellen Sie eine neue Rechnung in wenigen Schritten');
    await byText('Ausgewählt');
    await session.click(await button('Weiter'));
    await byText('43,72\u00a0€');
    await session.click(await button('Alle auswählen'));
    await byText('1 von 1 ausgewählt');
    await session.click(await button('Weiter'));
    await byText('870 - Verhaltenstherapie Einzelbehandlung (06.01.2026)');
    await session.click(await button('Weiter'));
    // The last step's own button, not the stepper's step of the same description shown all along.
    await byText('Gesamtbetrag:');
    await session.click(await button('Entwurf erstellen'));
    await until(async () => (/#\/rechnungen\/\d+$/.test(await session.url()) ? true : undefined), { what: 'the draft page' });
    await byText('Entwurf');
    await session.click(await button('Ausstellen'));
    await byText(`Rechnungsnummer ${new Date().getFullYear()}-0001 wurde vergeben.`);
    // The notification sits over the head bar's buttons in this window size until it closes.
    await until(
      async () => (await session.execute(`return document.querySelector('.mantine-Notification-root') ? null : true;`)) ?? undefined,
      { what: 'the notification to close' },
    );

    await session.click(await button('Ansicht'));
    const loaded = await until(
      async () => {
        const r = await session.execute(
          `const imgs = [...document.querySelectorAll('[data-testid=preview-page] img')];
           return imgs.length && imgs.every((i) => i.complete && i.naturalWidth > 0)
             ? imgs.map((i) => i.src.slice(0, 26)) : null;`,
        );
        return r ?? undefined;
      },
      { what: 'the preview pages' },
    );
    assert.ok(
      loaded.every((src) => src.startsWith('blob:')),
      loaded.join(),
    );
    // This engine draws the page images as the typesetter's pages too.
    const typeset = await ok('generate_rechnung_svg', { rechnungId: Number((await session.url()).match(/(\d+)$/)[1]) });
    const differing = await session.executeAsync(
      `const done = arguments[arguments.length - 1];
       (${pagesDrawnApart})(arguments[0]).then(done, (e) => done({ error: String(e) }));`,
      [typeset],
    );
    assert.deepEqual(differing, [], 'pages drawn differently');
    await screenshot('window-rechnung-vorschau.png');
    noPolicyViolation();
  });

  test('a preview of several pages: each page its part of one image, drawn as the typesetter drew it', async () => {
    const { session, ok, byText, screenshot, noPolicyViolation } = w;
    const [{ id: patientId }] = await ok('get_patients');
    const rechnungId = await ok('create_rechnung', { rechnung: { patientId, rechnungsdatum: '2026-01-15' } });
    const typeset = await fillRechnung(ok, rechnungId);
    assert.equal(typeset.length, 3);
    await session.execute(`location.hash = '#/rechnungen/${rechnungId}';`);
    await byText(`ENTWURF-${rechnungId}`);
    await session.click(await button('Ansicht'));
    const sources = await until(
      async () =>
        (await session.execute(
          `const imgs = [...document.querySelectorAll('[data-testid=preview-page] img')];
           return imgs.length === 3 && imgs.every((i) => i.complete && i.naturalWidth > 0) ? imgs.map((i) => i.src) : null;`,
        )) ?? undefined,
      { what: 'the three preview pages' },
    );
    assert.equal(new Set(sources).size, 1, sources.join());
    await screenshot('window-rechnung-vorschau-seiten.png');
    const differing = await session.executeAsync(
      `const done = arguments[arguments.length - 1];
       (${pagesDrawnApart})(arguments[0]).then(done, (e) => done({ error: String(e) }));`,
      [typeset],
    );
    assert.deepEqual(differing, [], 'pages drawn differently');
    noPolicyViolation();
  });

  test('a draft priced before its tariff was corrected names the line and takes the current fee in one step', async () => {
    const { session, ok, byText, screenshot, noPolicyViolation } = w;
    const [{ id: patientId }] = await ok('get_patients');
    const therapie = (await ok('get_therapien_by_patient', { patientId }))[0];
    const terminId = await ok('create_termin', { termin: { datum: '2026-01-07', uhrzeit: '10:00' } });
    const sitzungId = await ok('create_sitzung', { sitzung: { terminId, therapieId: therapie.id, goaCode: '855' } });
    const today = new Date();
    const iso = `${today.getFullYear()}-${String(today.getMonth() + 1).padStart(2, '0')}-${String(today.getDate()).padStart(2, '0')}`;
    const rechnungId = await ok('create_rechnung', { rechnung: { patientId, rechnungsdatum: iso } });
    // 855 at 2.3 with its built-in 722 points, then corrected to 300 points (17,49 €; 40,22 € at 2.3).
    await ok('create_rechnungs_position', {
      position: {
        rechnungId,
        sitzungId,
        beschreibung: '855 - Testverfahren (07.01.2026)',
        einzelbetrag: 42.08,
        steigerungsfaktor: 2.3,
        betrag: 96.79,
      },
    });
    await ok('create_goa_tarif', { tarif: { code: '855', beschreibung: 'Testverfahren', punktzahl: 300, gueltigAb: '2026-01-01' } });
    await session.execute(`location.hash = '#/rechnungen/${rechnungId}'; location.reload();`);
    await byText('Nicht mehr gültig: Die GOÄ-Gebühr der Ziffer 855 am 07.01.2026 ist 17,49\u00a0€, die Position rechnet 42,08\u00a0€.');
    await screenshot('window-rechnung-nicht-mehr-gueltig.png');
    await session.click(await button('Aktuelle Gebühr übernehmen (17,49\u00a0€)'));
    await byText('Die aktuelle Gebühr wurde übernommen.');
    await until(async () => ((await ok('get_rechnungs_positionen', { rechnungId }))[0].betrag === 40.22 ? true : undefined), {
      what: 'the line at the current fee',
    });
    await until(
      async () => (await session.execute(`return document.querySelector('[data-testid=stale-line]') ? null : true;`)) ?? undefined,
      { what: 'the line valid again' },
    );
    noPolicyViolation();
  });
});
