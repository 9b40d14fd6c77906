// Everyday details in Chromium: short dates as Germans type them, the wizard's
// factor and reason over a reload and Back/Forward, a refused cancellation in
// the back end's words, notices over the page that move no control, and the
// first Tab stop ringed.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { dialog, inDays, invokeOk, localIso, notification, settled } from '../lib/app.mjs';
import { startPageSession } from '../lib/chromium.mjs';

const PASSWORD = 'alltag-2024';

describe('everyday details', () => {
  let session, server, page, ids;

  before(async () => {
    session = await startPageSession();
    ({ server, page } = session);
    await page.goto(server.origin + '/');
    await dialog(page).getByText('Datenbank erstellen').waitFor();
    await invokeOk(page, 'init_database', { password: PASSWORD });
    const patientId = await invokeOk(page, 'create_patient', {
      patient: { name: 'Jörg Kurz', geburtsdatum: '1975-06-07', strasse: 'Weg 1', plz: '10115', ort: 'Berlin' },
    });
    const [therapie] = await invokeOk(page, 'get_therapien_by_patient', { patientId });
    const terminId = await invokeOk(page, 'create_termin', { termin: { datum: inDays(-2), uhrzeit: '10:00' } });
    const sitzungId = await invokeOk(page, 'create_sitzung', { sitzung: { terminId, therapieId: therapie.id, goaCode: '870' } });
    await invokeOk(page, 'create_begruendung', { begruendung: { text: 'Besonders schwierige Lage' } });
    ids = { patientId, sitzungId };
    await page.reload();
    await page.getByText('Willkommen in Ihrer Praxisverwaltung').waitFor();
  });

  after(() => session?.close());

  const go = async (hash) => {
    await page.evaluate((h) => (location.hash = h), hash);
    await settled(page);
  };

  test("the dashboard's first Tab stop is ringed", async () => {
    await go('#/');
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press('Tab');
    const ring = await page.evaluate(() => {
      const s = getComputedStyle(document.activeElement);
      return { tag: document.activeElement.tagName, outline: s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) > 0 };
    });
    assert.ok(ring.tag !== 'BODY' && ring.outline, JSON.stringify(ring));
  });

  test('short dates are read, a two-digit birth year never in the future', async () => {
    await go('#/patienten/neu');
    const field = page.getByLabel(/^Geburtsdatum/);
    await page.getByText('Zweistellige Jahre gelten als 20.., sonst', { exact: false }).waitFor();
    const thisYear = String(new Date().getFullYear() + 1).slice(2);
    for (const [typed, shown] of [
      ['1.2.80', '01.02.1980'],
      ['15031985', '15.03.1985'],
      [`1.1.${thisYear}`, `01.01.19${thisYear}`],
    ]) {
      await field.fill(typed);
      await page.keyboard.press('Tab');
      await page.waitForFunction(
        ([want]) => document.activeElement && [...document.querySelectorAll('input')].some((i) => i.value === want),
        [shown],
      );
      assert.equal(await field.inputValue(), shown);
    }
  });

  test('the wizard keeps factor and reason over a reload and Back then Forward', async () => {
    await go(`#/rechnungen/neu?patientId=${ids.patientId}&sitzungen=${ids.sitzungId}&schritt=3`);
    const factor = page.getByRole('textbox', { name: 'Faktor' });
    // Typed only once the position is priced: an edit is kept against its priced line.
    await page.waitForFunction(() => /[1-9]/.test(document.querySelector('[data-testid="positions-total"]')?.textContent ?? ''));
    await factor.fill('2,8');
    await page.keyboard.press('Tab');
    await page.waitForFunction(() => /faktor\.\d+=2\.8/.test(location.hash));
    await page.getByRole('button', { name: /^Begründung/ }).click();
    await page.getByText('Besonders schwierige Lage', { exact: true }).click();
    await page.waitForFunction(() => /begruendung\.\d+=/.test(location.hash));
    const check = async (what) => {
      await factor.waitFor();
      assert.equal(await factor.inputValue(), '2,80', what);
      await page.getByText('Besonders schwierige Lage').first().waitFor();
    };
    await page.reload();
    await check('after the reload');
    await page.getByRole('button', { name: 'Weiter', exact: true }).click();
    await page.getByRole('button', { name: 'Entwurf erstellen' }).last().waitFor();
    await page.goBack();
    await check('after Back');
    await page.goForward();
    await page.getByRole('button', { name: 'Entwurf erstellen' }).last().waitFor();
    await page.goBack();
    await check('after Back and Forward');
    const stored = await page.evaluate(() => JSON.stringify({ ...localStorage, ...sessionStorage }));
    assert.ok(!stored.includes('schwierige'), stored);
  });

  test('a refused cancellation says why', async () => {
    await invokeOk(page, 'create_termin', { termin: { datum: localIso(new Date()), uhrzeit: '00:05', notiz: 'Frühtermin' } });
    await go('#/kalender');
    await page.getByTestId('termin-block').filter({ hasText: 'Frühtermin' }).first().click();
    await dialog(page).getByRole('button', { name: 'Absagen' }).click();
    await dialog(page).getByRole('button', { name: 'Termin absagen' }).click();
    await notification(page, 'Fehler');
    await page.locator('.mantine-Notification-root').filter({ hasText: 'Vergangene Termine können nicht abgesagt werden' }).waitFor();
    await page.keyboard.press('Escape');
  });

  test('a notice lies over the page at the top right and moves no control', async () => {
    // A small window, the screen scrolled to its last buttons, and a notice shown.
    await page.setViewportSize({ width: 1000, height: 640 });
    await go('#/einstellungen');
    await page.getByRole('tab', { name: 'Support', exact: true }).click();
    await page.evaluate(() => document.querySelector('main').scrollTo(0, 1e6));
    await settled(page);
    const controls = () =>
      page.evaluate(() =>
        [...document.querySelectorAll('main :is(button, input, a, textarea, [role=tab])')]
          .map((c) => c.getBoundingClientRect().toJSON())
          .filter((r) => r.width > 0 && r.height > 0),
      );
    const before = await controls();
    await page.getByRole('button', { name: 'Ticket senden' }).click();
    await notification(page, 'Fehler');
    await settled(page);
    assert.deepEqual(await controls(), before, 'the notice moved a control');
    const note = await page.locator('.mantine-Notification-root').first().boundingBox();
    assert.ok(note.y <= 20 && note.x + note.width >= 1000 - 20, `the notice at ${JSON.stringify(note)}`);
    await page.setViewportSize({ width: 1000, height: 800 });
  });
});
