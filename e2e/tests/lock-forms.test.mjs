// Locking on every form and in-place edit with typed input: nothing of it is
// written, after unlocking each is open again with what was typed, the notice
// names it, and nothing typed reached the browser's storage.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { dialog, inDays, invokeOk, issuedDaysAgo, leaveTo, notification, settled, unlock } from '../lib/app.mjs';
import { startPageSession } from '../lib/chromium.mjs';
import { LOCK_PASSWORD, LOCK_PATIENT, LOCKED_FORMS, VALUE_BY_LABEL } from '../lib/lockCases.mjs';

describe('forms over a lock', () => {
  let session, server, page, ids;

  before(async () => {
    session = await startPageSession();
    ({ server, page } = session);
    // The automatic lock, with the page's clock in the test's hands: it locks with a dialog open too.
    await page.clock.install();
    await page.goto(server.origin + '/');
    await dialog(page).getByText('Datenbank erstellen').waitFor();
    await invokeOk(page, 'init_database', { password: LOCK_PASSWORD });
    const patientId = await invokeOk(page, 'create_patient', { patient: LOCK_PATIENT });
    const [therapie] = await invokeOk(page, 'get_therapien_by_patient', { patientId });
    const terminId = await invokeOk(page, 'create_termin', { termin: { datum: inDays(-3), uhrzeit: '10:00' } });
    const sitzungId = await invokeOk(page, 'create_sitzung', { sitzung: { terminId, therapieId: therapie.id, goaCode: '870' } });
    // An issued invoice long overdue, for the dunning letter.
    const { id: rechnungId } = await issuedDaysAgo(page, server, 60, patientId);
    // A draft the session can be added to.
    const draftId = await invokeOk(page, 'create_rechnung', { rechnung: { patientId, rechnungsdatum: inDays(0) } });
    ids = { patientId, therapieId: therapie.id, sitzungId, rechnungId, draftId };
    await page.reload();
    await page.getByText('Willkommen in Ihrer Praxisverwaltung').waitFor();
  });

  after(() => session?.close());

  const route = (r) => r.replace(/:(\w+)/g, (_, k) => String(ids[k]));
  const read = ([cmd, args]) =>
    invokeOk(page, cmd, Object.fromEntries(Object.entries(args).map(([k, v]) => [k, typeof v === 'string' ? Number(route(v)) : v])));
  const value = (label) => page.evaluate(new Function(VALUE_BY_LABEL), label);
  // A field by its label or accessible name; a label may carry a required mark after its text.
  const input = async (label) =>
    page
      .getByLabel(label, { exact: true })
      .or(page.getByLabel(`${label} *`, { exact: true }))
      .first();

  for (const c of LOCKED_FORMS)
    test(c.form, async () => {
      await page.evaluate((h) => (location.hash = h), route(c.route));
      await settled(page);
      if (c.tab) await page.getByRole('tab', { name: c.tab }).click();
      if (c.open) await page.getByRole('button', { name: c.open, exact: true }).click();
      if (c.choose) await page.getByTestId(c.choose).first().click();
      if (c.then) await page.getByRole('button', { name: c.then, exact: true }).click();
      if (c.edit) await page.getByRole('button', { name: c.edit, exact: true }).click();
      const before = c.record && (await read(c.record));
      for (const f of c.fields) {
        for (const name of f.before ?? []) await page.getByRole('button', { name, exact: true }).click();
        const field = await input(f.label);
        await field.waitFor();
        await field.fill(f.typed);
        await page.keyboard.press('Tab');
      }
      await settled(page);
      const typedValues = await Promise.all(c.fields.map((f) => value(f.label)));

      await page.clock.runFor(15 * 60_000 + 2000);
      await dialog(page).getByText('Datenbank entsperren').waitFor();
      const stored = await page.evaluate(() => JSON.stringify({ ...localStorage, ...sessionStorage }));
      for (const f of c.fields) if (!c.inAddress) assert.ok(!stored.includes(f.typed), `${f.label} in storage: ${stored}`);

      await unlock(page, LOCK_PASSWORD);
      if (!c.inAddress) {
        await notification(page, 'Änderungen wiederhergestellt');
        await page
          .locator('.mantine-Notification-root')
          .filter({ hasText: `„${c.form}“` })
          .first()
          .waitFor();
      } else await notification(page, 'Datenbank entsperrt');
      if (c.record) assert.deepEqual(await read(c.record), before, `${c.form}: the lock wrote to the record`);
      for (const [i, f] of c.fields.entries()) {
        const field = await input(f.label);
        await field.waitFor();
        await page.waitForFunction(
          ([script, label, want]) => new Function(script)(label) === want,
          [VALUE_BY_LABEL, f.label, f.back ?? typedValues[i]],
        );
      }
      // Leaves the form as a user would who no longer wants it.
      await page.keyboard.press('Escape');
      await page.evaluate(() => document.querySelectorAll('.mantine-Notification-root').forEach((n) => n.remove()));
      await leaveTo(page, '#/');
      await page.reload();
      await page.getByText('Willkommen in Ihrer Praxisverwaltung').waitFor();
    });
});
