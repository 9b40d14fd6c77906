// Every text entry on every screen of the route table, found as the screen shows it: input typed
// into it is either kept over a lock and asked for before it goes (both follow from the form
// layer's one declaration of typed input, so a screen asked for is a screen kept), or it is a
// search box, which holds nothing to keep. An entry that is neither fails here, whatever form
// it belongs to and however it was built; the flows over a lock and the slips (lock-forms,
// forms) try the dialogs and the forms behind buttons.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { DISCARD_QUESTION, dialog, inDays, invokeOk, leaveTo, settled } from '../lib/app.mjs';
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

// Page script: the visible entries of the screen, by their place in the document and their name.
const ENTRIES = () => {
  const notText = new Set(['button', 'checkbox', 'radio', 'file', 'hidden', 'submit', 'reset', 'range', 'color', 'image']);
  return [...document.querySelectorAll('main input, main textarea, main [contenteditable="true"]')]
    .map((e, index) => ({ e, index }))
    .filter(
      ({ e }) => e.getClientRects().length > 0 && !e.disabled && !e.readOnly && !(e instanceof HTMLInputElement && notText.has(e.type)),
    )
    .map(({ e, index }) => ({
      index,
      name: e.getAttribute('aria-label') || e.labels?.[0]?.textContent?.trim() || e.getAttribute('placeholder') || e.tagName,
      search: e.type === 'search' || /suchen/i.test(e.getAttribute('placeholder') ?? ''),
      secret: e.type === 'password',
    }));
};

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
    ids = { patienten: patient.id, therapien: therapie.id, sitzungen: sitzung, rechnungen: rechnung, dokumente: dokument };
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
    const question = page.getByRole('dialog', { name: DISCARD_QUESTION });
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
        const field = page.locator('main input, main textarea, main [contenteditable="true"]').nth(entry.index);
        await field.fill(TYPED);
        await page.keyboard.press('Tab');
        await settled(page);
        // Away through the sidebar, to another screen.
        const [link, to] = p === '/einstellungen' ? ['Dashboard', '#/'] : ['Einstellungen', '#/einstellungen'];
        await page.getByRole('link', { name: link, exact: true }).click();
        await page.waitForFunction(
          ([h, title]) => location.hash === h || [...document.querySelectorAll('[role=dialog]')].some((d) => d.textContent.includes(title)),
          [to, DISCARD_QUESTION],
        );
        const asked = (await question.count()) > 0;
        walked.push(`${p} "${entry.name}"${asked ? '' : ' (not asked)'}`);
        if (asked) {
          await question.getByRole('button', { name: 'Verwerfen' }).click();
          await question.waitFor({ state: 'detached' });
        } else if (!entry.search) failures.push(`${p}: "${entry.name}" went without a question`);
        if (entry.search && asked) failures.push(`${p}: the search box "${entry.name}" asked`);
      }
    }
    t.diagnostic(`entries walked: ${walked.join('; ')}`);
    assert.ok(walked.length > 10, `entries walked: ${walked.join(', ')}`);
    assert.deepEqual(failures, [], walked.join('\n'));
  });
});
