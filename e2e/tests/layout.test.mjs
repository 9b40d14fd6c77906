// The page at the two smallest window sizes it is used in, 1024 × 700 and 1280 × 800, in
// Chromium under an English browser locale: the appointment dialog's buttons inside the
// window in each of its faces, the wizard's stepper in one row, the dashboard's counter
// titles on one line, each kind of notice whole on the screen, over no open dialog's buttons
// and moving nothing, the dunning dialog's buttons in the window, the GOÄ codes by number, and
// German formats (24-hour times) whatever the browser's locale. Screenshots of each dialog
// go to the artifacts folder.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { dialog, inDays, invokeOk, issuedDaysAgo, notification, notificationsClosed, settled } from '../lib/app.mjs';
import { startPageSession } from '../lib/chromium.mjs';
import { artifactsDir } from '../lib/env.mjs';

const PASSWORD = 'fenstergroesse-2024';
const SIZES = [
  { width: 1024, height: 700 },
  { width: 1280, height: 800 },
];

describe('layout at small windows', () => {
  let session, page, terminId, cancelledId, patientId;
  const ok = (cmd, args) => invokeOk(page, cmd, args);
  const shot = async (name) => {
    await page.waitForTimeout(300); // transitions, for the picture only
    await page.screenshot({ path: path.join(artifactsDir, `${name}.png`) });
  };

  // Every visible button of the dialog lies wholly inside the window.
  const buttonsInside = async (what) => {
    const { width, height } = page.viewportSize();
    const buttons = dialog(page).getByRole('button');
    const n = await buttons.count();
    assert.ok(n > 0, `${what}: no buttons`);
    for (let i = 0; i < n; i++) {
      const b = buttons.nth(i);
      if (!(await b.isVisible())) continue;
      const box = await b.boundingBox();
      const name = (await b.getAttribute('aria-label')) ?? (await b.innerText());
      assert.ok(
        box.x >= 0 && box.y >= 0 && box.x + box.width <= width && box.y + box.height <= height,
        `${what}: button "${name}" at ${JSON.stringify(box)} outside ${width} × ${height}`,
      );
    }
  };

  const openCalendar = async () => {
    await page.evaluate(() => (window.location.hash = '#/kalender'));
    await page.getByRole('button', { name: 'Neuer Termin', exact: true }).waitFor();
    await page.getByTestId('week-view').waitFor();
  };

  before(async () => {
    await mkdir(artifactsDir, { recursive: true });
    session = await startPageSession({ contextOptions: { locale: 'en-US' } });
    page = session.page;
    await page.goto(session.server.origin + '/');
    await dialog(page).getByText('Datenbank erstellen').waitFor();
    await ok('init_database', { password: PASSWORD });
    await ok('seed_database');
    // Two codes that sort differently as text and as numbers.
    for (const [code, punktzahl] of [
      ['849', 230],
      ['85', 500],
    ])
      await ok('create_goa_tarif', { tarif: { code, beschreibung: `Leistung ${code}`, punktzahl, gueltigAb: '2020-01-01' } });
    const [therapie] = (await ok('get_therapien')).filter((t) => t.status === 'laufend');
    patientId = therapie.patientId;
    const tomorrow = inDays(1);
    terminId = await ok('create_termin', { termin: { datum: tomorrow, uhrzeit: '10:00', dauer: 50 } });
    await ok('create_sitzung', { sitzung: { terminId, therapieId: therapie.id, goaCode: '870' } });
    cancelledId = await ok('create_termin', { termin: { datum: tomorrow, uhrzeit: '12:00', dauer: 50 } });
    await ok('create_sitzung', { sitzung: { terminId: cancelledId, therapieId: therapie.id, goaCode: '870' } });
    await ok('create_terminabsage', { absage: { terminId: cancelledId, abgesagtVon: 'patient', kurzfristig: true, grund: 'Krank' } });
    await page.reload();
    await page.getByRole('link', { name: 'Dashboard' }).waitFor();
  });

  after(() => session?.close());

  test('the page is German under an English browser locale', async () => {
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'de-DE');
    await openCalendar();
    await page.getByRole('button', { name: 'Neuer Termin', exact: true }).click();
    const time = dialog(page).getByLabel('Uhrzeit');
    assert.equal(await time.inputValue(), '09:00');
    assert.equal(await time.evaluate((e) => e.type), 'text'); // never the browser's "09:00 AM"
    await dialog(page).getByRole('button', { name: 'Abbrechen' }).click();
    await dialog(page).waitFor({ state: 'detached' });
  });

  for (const size of SIZES) {
    const at = `${size.width}x${size.height}`;

    test(`${at}: the appointment dialog keeps its buttons in the window in every face`, async () => {
      await page.setViewportSize(size);
      await openCalendar();
      // New appointment, with the treatment fields shown.
      await page.getByRole('button', { name: 'Neuer Termin', exact: true }).click();
      await dialog(page).getByRole('button', { name: 'Erstellen' }).waitFor();
      await buttonsInside(`${at} new`);
      await shot(`layout-${at}-termin-neu`);
      await dialog(page).getByRole('button', { name: 'Abbrechen' }).click();
      await dialog(page).waitFor({ state: 'detached' });

      // A treatment appointment: edit, cancel and delete faces.
      const next = async () => {
        if ((await page.locator(`[data-termin="${terminId}"]`).count()) === 0)
          await page.getByRole('button', { name: 'Weiter', exact: true }).click();
      };
      await next();
      await page.locator(`[data-termin="${terminId}"]`).waitFor();
      await page.locator(`[data-termin="${terminId}"]`).click();
      await dialog(page).getByText('Termin bearbeiten').waitFor();
      await buttonsInside(`${at} edit`);
      await shot(`layout-${at}-termin-bearbeiten`);
      await dialog(page).getByRole('button', { name: 'Absagen' }).click();
      await dialog(page).getByRole('button', { name: 'Termin absagen' }).waitFor();
      await buttonsInside(`${at} cancel`);
      await shot(`layout-${at}-termin-absagen`);
      await dialog(page).getByRole('button', { name: 'Zurück' }).click();
      await dialog(page).getByRole('button', { name: 'Löschen' }).click();
      await dialog(page).getByText('Möchten Sie diesen Termin wirklich löschen?', { exact: false }).waitFor();
      await buttonsInside(`${at} delete`);
      await shot(`layout-${at}-termin-loeschen`);
      await page.keyboard.press('Escape');
      await dialog(page).waitFor({ state: 'detached' });

      // A cancelled appointment, with its alert above the form.
      await page.locator(`[data-termin="${cancelledId}"]`).click();
      await dialog(page).getByText('Termin wurde abgesagt').waitFor();
      await buttonsInside(`${at} cancelled`);
      await shot(`layout-${at}-termin-abgesagt`);
      await page.keyboard.press('Escape');
      await dialog(page).waitFor({ state: 'detached' });
    });

    test(`${at}: the wizard's steps stay in one row`, async () => {
      await page.setViewportSize(size);
      await page.evaluate(() => (window.location.hash = '#/rechnungen/neu'));
      const steps = page.locator('.mantine-Stepper-step');
      await steps.first().waitFor();
      const tops = [];
      for (const s of await steps.all()) tops.push(Math.round((await s.boundingBox()).y));
      assert.equal(tops.length, 4);
      assert.equal(new Set(tops).size, 1, `steps at ${tops}`);
      const { width } = size;
      const last = await steps.last().boundingBox();
      assert.ok(last.x + last.width <= width, 'the last step inside the window');
      await shot(`layout-${at}-rechnung-neu`);
    });

    test(`${at}: the dashboard's counter titles stay on one line, in line`, async () => {
      await page.setViewportSize(size);
      await page.evaluate(() => (window.location.hash = '#/'));
      const titles = page.locator('[data-testid^="counter-"] p:first-child');
      await page.getByTestId('counter-Patienten').waitFor();
      await page.getByTestId('counter-value').first().waitFor();
      const lines = await titles.evaluateAll((els) =>
        els.map((e) => {
          const r = e.getBoundingClientRect();
          return {
            text: e.textContent,
            lines: Math.round(r.height / parseFloat(getComputedStyle(e).lineHeight)),
            overflow: e.scrollWidth > e.clientWidth,
            top: Math.round(r.top),
          };
        }),
      );
      assert.equal(lines.length, 4);
      for (const l of lines) assert.ok(l.lines === 1 && !l.overflow, `"${l.text}" on ${l.lines} lines`);
      // Cards in one row have their titles at one height.
      const rows = new Map();
      for (const l of lines) rows.set(l.top, (rows.get(l.top) ?? 0) + 1);
      assert.ok(
        [...rows.values()].every((n) => n === rows.values().next().value),
        `titles at ${[...rows.keys()]}`,
      );
      await shot(`layout-${at}-dashboard`);
    });

    test(`${at}: each kind of notice shows its whole text, moves nothing and covers no open dialog`, async () => {
      await page.setViewportSize(size);
      await notificationsClosed(page);
      // A short outcome on a screen, with nothing open.
      const onScreen = async () => {
        await openCalendar();
        await page.getByRole('button', { name: 'Neuer Termin', exact: true }).click();
        await dialog(page).getByLabel('Als Blocker erstellen').check();
        await dialog(page).getByLabel('Bezeichnung').fill(`Pause ${at}`);
        await dialog(page).getByRole('button', { name: 'Erstellen' }).click();
        await dialog(page).waitFor({ state: 'detached' });
        return 'Blocker erstellt';
      };
      // A dialog that stays open after its outcome: the reminder of an overdue invoice.
      const overDialog = async () => {
        const { id } = await issuedDaysAgo(page, session.server, 30, patientId);
        await page.evaluate((r) => (window.location.hash = `#/rechnungen/${r}`), id);
        await page.getByTestId('mahnverlauf').getByRole('button', { name: 'Zahlungserinnerung erstellen' }).click();
        await buttonsInside(`${at} dunning`);
        await dialog(page).getByRole('button', { name: 'Zahlungserinnerung erstellen' }).click();
        await dialog(page).getByRole('button', { name: 'PDF exportieren' }).waitFor();
        await buttonsInside(`${at} dunning done`);
        return 'Zahlungserinnerung erstellt';
      };
      // A written file, with its whole path, over the full-window preview.
      const exported = async () => {
        await page.getByRole('button', { name: 'Ansicht', exact: true }).first().click();
        await page.getByTestId('preview-page').first().waitFor();
        await page.getByRole('button', { name: 'PDF Export' }).click();
        return 'PDF exportiert';
      };
      // A failure in red, its message in the back end's words.
      const failed = async () => {
        await page.evaluate(() => (window.location.hash = '#/einstellungen'));
        await page.getByRole('tab', { name: 'Support', exact: true }).click();
        await page.getByRole('button', { name: 'Ticket senden' }).click();
        return 'Fehler';
      };
      const mainBefore = await page.evaluate(() => document.querySelector('main')?.getBoundingClientRect().toJSON());
      for (const [what, show] of [
        ['screen', onScreen],
        ['dialog', overDialog],
        ['export', exported],
        ['failure', failed],
      ]) {
        const title = await show();
        await notification(page, title);
        await page.mouse.move(1, size.height - 1);
        await settled(page);
        const seen = await page.evaluate((t) => {
          const r = (e) => e.getBoundingClientRect();
          const inWindow = (b) => b.left >= 0 && b.top >= 0 && b.right <= innerWidth && b.bottom <= innerHeight;
          const within = (a, b) => a.left >= b.left - 0.5 && a.right <= b.right + 0.5 && a.top >= b.top - 0.5 && a.bottom <= b.bottom + 0.5;
          const note = [...document.querySelectorAll('.mantine-Notification-root')].find((n) => n.textContent.includes(t));
          const box = r(note);
          const column = r(note.parentElement.closest('[data-position]'));
          // Every line of the message as the screen shows it: inside the notice, inside the column, inside the window.
          const text = note.querySelector('.mantine-Notification-description');
          const lines = [text, note.querySelector('.mantine-Notification-title')].flatMap((e) => {
            const range = document.createRange();
            range.selectNodeContents(e);
            return [...range.getClientRects()];
          });
          const cut = lines.filter((l) => !within(l, box) || !within(l, column) || !inWindow(l)).length;
          const buttons = [...document.querySelectorAll('.mantine-Modal-content button')].filter((b) => b.getClientRects().length > 0);
          const notes = [...document.querySelectorAll('.mantine-Notification-root')].map(r);
          const covered = buttons
            .filter((b) => notes.some((n) => r(b).left < n.right && n.left < r(b).right && r(b).top < n.bottom && n.top < r(b).bottom))
            .map((b) => b.getAttribute('aria-label') || b.textContent.trim());
          return {
            message: text.textContent,
            lines: lines.length,
            cut,
            inWindow: inWindow(box),
            covered,
            main: document.querySelector('main').getBoundingClientRect().toJSON(),
          };
        }, title);
        await shot(`layout-${at}-meldung-${what}`);
        assert.ok(
          seen.lines > 0 && seen.cut === 0 && seen.inWindow,
          `${at} ${what}: "${seen.message}" cut on screen (${seen.cut} of ${seen.lines} lines)`,
        );
        assert.deepEqual(seen.covered, [], `${at} ${what}: a notice over the dialog's buttons`);
        assert.deepEqual(seen.main, mainBefore, `${at} ${what}: the screen's content area moved`);
        if (what === 'export') assert.match(seen.message, /Gespeichert unter: \/.*\.pdf$/, 'the export names the whole path');
        await page.keyboard.press('Escape');
        await notificationsClosed(page);
      }
    });
  }

  test('1024 × 700: notices come and go without changing the content area', async () => {
    await page.setViewportSize(SIZES[0]);
    await openCalendar();
    await notificationsClosed(page);
    await page.evaluate(() => {
      window.__resized = 0;
      let first = true;
      new ResizeObserver(() => (first ? (first = false) : window.__resized++)).observe(document.querySelector('main'));
    });
    const before = await page.locator('main').boundingBox();
    for (const notiz of ['Pause 1', 'Pause 2', 'Pause 3']) {
      await page.getByRole('button', { name: 'Neuer Termin', exact: true }).click();
      await dialog(page).getByLabel('Als Blocker erstellen').check();
      await dialog(page).getByLabel('Bezeichnung').fill(notiz);
      await dialog(page).getByRole('button', { name: 'Erstellen' }).click();
      await dialog(page).waitFor({ state: 'detached' });
    }
    await notification(page, 'Blocker erstellt');
    // The content fills all but the header, with or without notices.
    assert.deepEqual(await page.locator('main').boundingBox(), before);
    assert.equal(before.height, 700 - 60);
    await notificationsClosed(page);
    await settled(page);
    assert.equal(await page.evaluate(() => window.__resized), 0, 'the content area never changed its size');
  });

  test('the GOÄ codes sort by number', async () => {
    await page.setViewportSize(SIZES[1]);
    await page.evaluate(() => (window.location.hash = '#/einstellungen'));
    await page.getByRole('tab', { name: 'GOÄ-Tarife' }).click();
    await page.getByTestId('tarif-row').first().waitFor();
    const codes = (await page.getByTestId('tarif-row').locator('td:first-child').allTextContents()).map((c) => c.trim());
    const numbers = codes.map((c) => Number.parseInt(c, 10));
    assert.deepEqual(
      numbers,
      [...numbers].sort((a, b) => a - b),
      `codes in order ${codes}`,
    );
    assert.ok(codes.indexOf('85') < codes.indexOf('849'));
  });
});
