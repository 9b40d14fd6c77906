// The page at the two smallest window sizes it is used in, 1024 × 700 and 1280 × 800, in
// Chromium under an English browser locale: the appointment dialog's buttons inside the
// window in each of its faces, the wizard's stepper in one row, the dashboard's counter
// titles on one line, notifications clear of every control and in a room of their own that
// they never change, the GOÄ codes by number, and
// German formats (24-hour times) whatever the browser's locale. Screenshots of each dialog
// go to the artifacts folder.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { dialog, inDays, invokeOk, notification, notificationsClosed, settled } from '../lib/app.mjs';
import { startPageSession } from '../lib/chromium.mjs';
import { artifactsDir } from '../lib/env.mjs';

const PASSWORD = 'fenstergroesse-2024';
const SIZES = [
  { width: 1024, height: 700 },
  { width: 1280, height: 800 },
];

describe('layout at small windows', () => {
  let session, page, terminId, cancelledId;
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

    test(`${at}: notifications cover no control`, async () => {
      await page.setViewportSize(size);
      // The controls under a notification, of the page as it is when it shows.
      const covered = () =>
        page.evaluate(() => {
          const notes = [...document.querySelectorAll('.mantine-Notification-root')].map((n) => n.getBoundingClientRect());
          const controls = [...document.querySelectorAll('button, a[href], input, textarea, [role="button"], [role="tab"]')].filter(
            (c) => !c.closest('.mantine-Notification-root') && c.getClientRects().length > 0,
          );
          const hit = [];
          for (const c of controls) {
            const r = c.getBoundingClientRect();
            if (r.width === 0 || r.height === 0 || r.bottom <= 0 || r.top >= window.innerHeight) continue;
            for (const n of notes)
              if (r.left < n.right && n.left < r.right && r.top < n.bottom && n.top < r.bottom)
                hit.push(`${c.tagName} "${(c.getAttribute('aria-label') || c.textContent || '').trim().slice(0, 40)}"`);
          }
          return hit;
        });

      // Two blockers one after the other: a stack of two over the calendar.
      await openCalendar();
      for (const notiz of ['Mittagspause', 'Supervision']) {
        await page.getByRole('button', { name: 'Neuer Termin', exact: true }).click();
        await dialog(page).getByLabel('Als Blocker erstellen').check();
        await dialog(page).getByLabel('Bezeichnung').fill(notiz);
        await dialog(page).getByRole('button', { name: 'Erstellen' }).click();
        await dialog(page).waitFor({ state: 'detached' });
      }
      await notification(page, 'Blocker erstellt');
      assert.deepEqual(await covered(), [], `${at} calendar`);
      await shot(`layout-${at}-meldung`);
      await notificationsClosed(page);

      // The practice form saved from its button at the end of the page.
      await page.evaluate(() => (window.location.hash = '#/einstellungen'));
      await page.getByLabel('Praxisname').waitFor();
      await page.locator('main').evaluate((m) => (m.scrollTop = m.scrollHeight)); // down to the end, as a user would
      await page.getByRole('button', { name: 'Speichern' }).click();
      await notification(page, 'Gespeichert');
      assert.deepEqual(await covered(), [], `${at} settings`);
      await notificationsClosed(page);
    });
  }

  test('1024 × 700: three notices at once take no room from the screen, move nothing and cover nothing', async () => {
    await page.setViewportSize(SIZES[0]);
    await openCalendar();
    await notificationsClosed(page);
    await page.locator('main').evaluate((m) => (m.scrollTop = 0));
    const box = (r) => ({ top: r.top, left: r.left, width: r.width, height: r.height });
    const layout = () =>
      page.evaluate(() => {
        const r = (e) => e.getBoundingClientRect().toJSON();
        return {
          main: r(document.querySelector('main')),
          strip: r(document.querySelector('[data-testid="notices-strip"]')),
          button: r([...document.querySelectorAll('main button')].find((b) => b.textContent.trim() === 'Neuer Termin')),
        };
      });
    const before = await layout();
    // Every change of the content area's size from here on.
    await page.evaluate(() => {
      window.__resized = 0;
      let first = true;
      new ResizeObserver(() => (first ? (first = false) : window.__resized++)).observe(document.querySelector('main'));
    });
    for (const notiz of ['Pause 1', 'Pause 2', 'Pause 3']) {
      await page.getByRole('button', { name: 'Neuer Termin', exact: true }).click();
      await dialog(page).getByLabel('Als Blocker erstellen').check();
      await dialog(page).getByLabel('Bezeichnung').fill(notiz);
      await dialog(page).getByRole('button', { name: 'Erstellen' }).click();
      await dialog(page).waitFor({ state: 'detached' });
    }
    await page.waitForFunction(() => document.querySelectorAll('.mantine-Notification-root').length === 3);
    await page.mouse.move(0, 0);
    await settled(page);
    const shown = await layout();
    const notes = await page.evaluate(() =>
      [...document.querySelectorAll('.mantine-Notification-root')].map((n) => n.getBoundingClientRect().toJSON()),
    );
    await shot('layout-1024-drei-meldungen');

    // The room is the strip's, the same with three notices as with none: the content keeps its height.
    assert.equal(before.main.height, 700 - 60 - before.strip.height, 'the content area fills all but the header and the strip');
    assert.deepEqual(box(shown.main), box(before.main));
    assert.deepEqual(box(shown.strip), box(before.strip));
    assert.deepEqual(box(shown.button), box(before.button), 'a control beside the notices stays where it was');
    assert.equal(await page.evaluate(() => window.__resized), 0, 'the content area never changed its size');
    // Each notice (the pile's edges included) lies within the strip, over no control.
    for (const n of notes)
      assert.ok(
        n.top >= shown.strip.top && n.bottom <= shown.strip.bottom && n.left >= shown.strip.left && n.right <= shown.strip.right,
        `notice ${JSON.stringify(n)} outside the strip ${JSON.stringify(shown.strip)}`,
      );
    await notificationsClosed(page);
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
