// Every text entry on every screen of the route table, found as the screen shows it: input typed
// into it is either kept over a lock and asked for before it goes (both follow from the form
// layer's one declaration of typed input, so a screen asked for is a screen kept), or it is a
// search box, which holds nothing to keep. An entry that is neither fails here, whatever form
// it belongs to and however it was built, on a screen or in a dialog its screen (or one of its
// tabs) opens for something new; the flows over a lock and the slips (lock-forms, forms) try
// the forms further in (the sessions added to a draft, a letter's edit).
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { askedOr, dialog, discard, inDays, invokeOk, issuedDaysAgo, leaveTo, settled } from '../lib/app.mjs';
import { startPageSession } from '../lib/chromium.mjs';
import { repoRoot } from '../lib/env.mjs';

const PASSWORD = 'eingaben-2024-sicher';
// What is typed: a date, a number and a text alike, so a field that reads only some of them still changes.
const TYPED = '1.2.2024';

/** The route table's paths, read from the page's own source: a screen added there is walked here too. */
async function routePaths() {
  const text = await readFile(path.join(repoRoot, 'ui', 'src', 'routes.ts'), 'utf8');
  const table = text.slice(text.indexOf('export const ROUTES'), text.indexOf('} as const'));
  return [...table.matchAll(/:\s*'([^']+)'/g)].map((m) => m[1]);
}

// Page script: the visible entries of the screen (or of the open dialog, `within`), by their place
// in the document and their name.
const ENTRIES = (within = 'main') => {
  const notText = new Set(['button', 'checkbox', 'radio', 'file', 'hidden', 'submit', 'reset', 'range', 'color', 'image']);
  const scope = within.split(',')[0].trim();
  return [...document.querySelectorAll(`${scope} input, ${scope} textarea, ${scope} [contenteditable="true"]`)]
    .map((e, index) => ({ e, index }))
    .filter(
      ({ e }) => e.getClientRects().length > 0 && !e.disabled && !e.readOnly && !(e instanceof HTMLInputElement && notText.has(e.type)),
    )
    .map(({ e, index }) => ({
      index,
      name: e.getAttribute('aria-label') || e.labels?.[0]?.textContent?.trim() || e.getAttribute('placeholder') || e.tagName,
      // A search box, or the search text of a chooser (its value is the choice, not what is typed).
      search: e.type === 'search' || /suchen/i.test(e.getAttribute('placeholder') ?? '') || e.getAttribute('aria-haspopup') === 'listbox',
      secret: e.type === 'password',
    }));
};

const FIELDS = (scope) => `${scope} input, ${scope} textarea, ${scope} [contenteditable="true"]`;
// Buttons that open a form by what they say: something new, something added, a dunning letter
// ("Backup erstellen" and the like act at once, and are not pressed here).
const OPENS_FORM = /^(Neue[rs]?\s|.+ hinzufügen$|(Zahlungserinnerung|\d\. Mahnung) erstellen$)/;
const DIALOG = '[role="dialog"][aria-modal="true"]';

describe('typed input on every screen', () => {
  let session, page, ids;

  before(async () => {
    session = await startPageSession();
    page = session.page;
    await page.goto(session.server.origin + '/');
    await dialog(page).getByText('Datenbank erstellen').waitFor();
    const ok = (cmd, args) => invokeOk(page, cmd, args);
    await ok('init_database', { password: PASSWORD });
    await ok('seed_database');
    const [patient] = await ok('get_patients');
    const [therapie] = await ok('get_therapien_by_patient', { patientId: patient.id });
    const terminId = await ok('create_termin', { termin: { datum: inDays(-2), uhrzeit: '09:00' } });
    const sitzung = await ok('create_sitzung', { sitzung: { terminId, therapieId: therapie.id, goaCode: '870' } });
    const rechnung = await ok('create_rechnung', { rechnung: { patientId: patient.id, rechnungsdatum: inDays(0) } });
    const dokument = await ok('create_dokument', {
      dokument: { patientId: patient.id, betreff: 'Befundbericht', datum: inDays(0), status: 'entwurf' },
    });
    // An overdue invoice too, whose reminder is a dialog of its own.
    const { id: overdue } = await issuedDaysAgo(page, session.server, 40, patient.id);
    ids = { patienten: patient.id, therapien: therapie.id, sitzungen: sitzung, rechnungen: rechnung, dokumente: dokument, overdue };
    await page.reload();
    await page.getByRole('link', { name: 'Dashboard' }).waitFor();
  });

  after(() => session?.close());

  const open = async (hash) => {
    await leaveTo(page, '#/');
    await page.evaluate((h) => (location.hash = h), hash);
    await page.getByRole('main').waitFor();
    await page.waitForFunction(() => !document.querySelector('main .mantine-Loader'));
    await settled(page);
  };

  test('every entry of every screen is kept and asked for, or is a search box', async (t) => {
    const paths = await routePaths();
    assert.ok(paths.length >= 17, `routes read: ${paths}`);
    const failures = [];
    const walked = [];
    for (const p of paths) {
      const hash = '#' + p.replace(/^\/(\w+)\/:id/, (_, list) => `/${list}/${ids[list]}`);
      await open(hash).catch((e) => {
        throw new Error(`opening ${hash} after ${walked.at(-1)}: ${e.message}`);
      });
      const entries = await page.evaluate(ENTRIES);
      for (const entry of entries) {
        if (entry.secret) continue; // a password is never kept (the settings' own flow asks for it)
        await open(hash).catch((e) => {
          throw new Error(`opening ${hash} for "${entry.name}" after ${walked.at(-1)}: ${e.message}`);
        });
        const field = page.locator(FIELDS('main')).nth(entry.index);
        await field.fill(TYPED);
        await page.keyboard.press('Tab');
        await settled(page);
        // Away through the sidebar, to another screen.
        const [link, to] = p === '/einstellungen' ? ['Dashboard', '#/'] : ['Einstellungen', '#/einstellungen'];
        await page.getByRole('link', { name: link, exact: true }).click();
        const asked = await askedOr(page, { hash: to });
        walked.push(`${p} "${entry.name}"${asked ? '' : ' (not asked)'}`);
        if (asked) await discard(page);
        else if (!entry.search) failures.push(`${p}: "${entry.name}" went without a question`);
        if (entry.search && asked) failures.push(`${p}: the search box "${entry.name}" asked`);
      }
    }
    t.diagnostic(`entries walked: ${walked.join('; ')}`);
    assert.ok(walked.length > 10, `entries walked: ${walked.join(', ')}`);
    assert.deepEqual(failures, [], walked.join('\n'));
  });

  // The dialogs the screens open for something new: each of their entries asks when Escape
  // would close the dialog over it.
  test('every entry of every dialog a screen opens for something new asks before it goes', async (t) => {
    const failures = [];
    const walked = [];
    const screens = (await routePaths()).flatMap((p) => {
      const hash = '#' + p.replace(/^\/(\w+)\/:id/, (_, list) => `/${list}/${ids[list]}`);
      return p === '/rechnungen/:id' ? [hash, `#/rechnungen/${ids.overdue}`] : [hash];
    });
    for (const hash of screens) {
      const p = hash.slice(1);
      await open(hash);
      // The screen as it opens, and each of its tabs.
      const tabs = [null, ...(await page.locator('main [role="tab"]').allInnerTexts()).map((t) => t.trim())];
      for (const tab of tabs) {
        const showing = async () => {
          await open(hash);
          if (tab) await page.locator('main [role="tab"]').filter({ hasText: tab }).first().click();
          await settled(page);
        };
        await showing();
        const buttons = await page.evaluate(() =>
          [...document.querySelectorAll('main button')]
            .filter((b) => !b.disabled && b.getClientRects().length > 0)
            .map((b) => b.innerText.trim()),
        );
        const opens = buttons.filter((b) => OPENS_FORM.test(b));
        for (const name of [...new Set(opens)]) {
          const openDialog = async () => {
            await showing();
            const before = await page.evaluate(() => location.hash);
            await page
              .locator('main button')
              .filter({ hasText: new RegExp(`^${name}$`) })
              .first()
              .click();
            // A dialog, or another screen (walked as a screen).
            await page
              .waitForFunction(([sel, h]) => document.querySelector(sel) || location.hash !== h, [DIALOG, before])
              .catch((e) => {
                throw new Error(`"${name}" on ${hash} opened nothing: ${e.message}`);
              });
            await settled(page);
            return (await page.locator(DIALOG).count()) > 0;
          };
          if (!(await openDialog())) continue;
          const entries = await page.evaluate(ENTRIES, DIALOG);
          for (const [n, entry] of entries.entries()) {
            if (entry.secret || entry.search) continue;
            if (n > 0 && !(await openDialog())) break;
            await page.locator(FIELDS(DIALOG)).nth(entry.index).fill(TYPED);
            await settled(page);
            await page.keyboard.press('Escape');
            const asked = await askedOr(page, { closed: DIALOG }).catch((e) => {
              throw new Error(`Escape in "${entry.name}" of "${name}" on ${hash}: ${e.message}`);
            });
            walked.push(`${p} "${name}" "${entry.name}"${asked ? '' : ' (not asked)'}`);
            if (!asked) failures.push(`${p}: "${entry.name}" in "${name}" went without a question`);
            else await discard(page);
            await page.keyboard.press('Escape');
          }
        }
      }
    }
    t.diagnostic(`dialog entries walked: ${walked.join('; ')}`);
    assert.ok(walked.length > 5, `dialog entries walked: ${walked.join(', ')}`);
    assert.deepEqual(failures, [], walked.join('\n'));
  });
});
