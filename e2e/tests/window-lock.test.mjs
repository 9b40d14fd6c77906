// The real window: typed input survives a lock on an in-place edit and a form, unsaved, the page zooms with
// Strg+Plus, Strg+Minus and Strg+0, and the dashboard's first Tab stop is ringed.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { after, afterEach, before, describe, test } from 'node:test';
import { promisify } from 'node:util';

import { until } from '../lib/env.mjs';
import { LOCK_PASSWORD, LOCK_PATIENT, LOCKED_FORMS, VALUE_BY_LABEL } from '../lib/lockCases.mjs';
import { screenOnFailure } from '../lib/screen.mjs';
import { elementArg } from '../lib/webdriver.mjs';
import { needsDisplay, openWindow } from '../lib/window.mjs';

const BACKSPACE = '\uE003';
const run = promisify(execFile);

// Keys pressed through the X server as a keyboard presses them: they reach the window's own key
// handling (WebDriver's keys are handed to the page directly).
async function press(title, ...keys) {
  const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', title]);
  const id = stdout.trim().split('\n')[0];
  await run('xdotool', ['windowfocus', '--sync', id]);
  for (const key of keys) await run('xdotool', ['key', '--clearmodifiers', key]);
}

describe('the real window', needsDisplay, () => {
  afterEach(screenOnFailure);
  let w, patientId;
  before(async () => {
    w = await openWindow();
    await w.byText('Datenbank erstellen');
    await w.ok('init_database', { password: LOCK_PASSWORD });
    patientId = await w.ok('create_patient', { patient: LOCK_PATIENT });
    await w.session.execute('location.reload();');
    await w.byText('Willkommen in Ihrer Praxisverwaltung');
  });
  after(() => w?.close());

  const go = (hash) => w.session.execute(`location.hash = ${JSON.stringify(hash)};`);
  const input = (label) =>
    w.element(
      `//*[self::input or self::textarea][@id=//label[starts-with(normalize-space(.), ${JSON.stringify(label)})]/@for or @aria-label=${JSON.stringify(label)}]`,
      `field "${label}"`,
    );
  const fill = async (label, text) => {
    const field = await input(label);
    await w.session.execute('arguments[0].select();', [elementArg(field)]);
    await w.session.type(field, BACKSPACE + text);
  };
  const value = (label) => w.session.execute(VALUE_BY_LABEL, [label]);

  // An in-place edit and a form without a dialog over the sidebar's "Sperren".
  for (const form of ['Patient bearbeiten: Name', 'Neuer Patient'])
    test(`"${form}" keeps what was typed over a lock, unsaved`, async () => {
      const c = LOCKED_FORMS.find((f) => f.form === form);
      await go(c.route.replace(':patientId', String(patientId)));
      if (c.edit) await w.session.click(await w.element(`//button[@aria-label=${JSON.stringify(c.edit)}]`, c.edit));
      const before = JSON.stringify(await w.ok('get_patients', {}));
      for (const f of c.fields) await fill(f.label, f.typed);
      const typed = [];
      for (const f of c.fields) typed.push(await value(f.label));
      await w.session.click(
        await w.element(`//*[normalize-space(.)='Sperren']/ancestor-or-self::*[self::button or self::a][1]`, 'Sperren'),
      );
      await w.byText('Datenbank entsperren');
      await fill('Passwort', LOCK_PASSWORD);
      await w.session.click(await w.button('Entsperren'));
      await w.byText('Änderungen wiederhergestellt');
      await w.element(`//*[contains(text(), ${JSON.stringify(`„${form}“`)})]`, `the notice naming "${form}"`);
      for (const [i, f] of c.fields.entries())
        await until(async () => ((await value(f.label)) === (f.back ?? typed[i]) ? true : undefined), { what: `${form}: ${f.label}` });
      assert.equal(JSON.stringify(await w.ok('get_patients', {})), before, `${form}: the lock wrote`);
      // Left on purpose: the question before the input goes is answered "Verwerfen".
      await w.session.click(await w.element(`//a[@href='#/']`, 'the sidebar\'s "Dashboard"'));
      await w.session.click(await w.button('Verwerfen'));
      await w.byText('Willkommen in Ihrer Praxisverwaltung');
      // A new load on the dashboard leaves neither the form nor the notices behind. The old
      // document is marked, so that nothing found in it passes for the new one.
      await w.session.execute(`window.__leaving = true; location.replace(location.href.split('#')[0]);`);
      await until(async () => ((await w.session.execute('return window.__leaving === undefined;')) ? true : undefined), {
        what: 'the page loaded anew',
      });
      await w.byText('Willkommen in Ihrer Praxisverwaltung');
    });

  test('Strg+Plus, Strg+Minus and Strg+0 zoom the page', async () => {
    const width = () => w.session.execute('return window.innerWidth;');
    const normal = await width();
    const title = 'Velmoran';
    await press(title, 'ctrl+plus');
    await until(async () => ((await width()) < normal ? true : undefined), { what: 'zoomed in' });
    await press(title, 'ctrl+0');
    await until(async () => ((await width()) === normal ? true : undefined), { what: 'zoom reset' });
    await press(title, 'ctrl+minus');
    await until(async () => ((await width()) > normal ? true : undefined), { what: 'zoomed out' });
    await press(title, 'ctrl+0');
    await until(async () => ((await width()) === normal ? true : undefined), { what: 'zoom reset' });
  });

  test("the dashboard's first Tab stop shows its focus", async () => {
    await go('#/');
    await w.byText('Willkommen in Ihrer Praxisverwaltung');
    await w.session.execute('document.activeElement?.blur(); document.body.focus();');
    await press('Velmoran', 'Tab');
    const ring = await w.session.execute(
      `const e = document.activeElement; const s = getComputedStyle(e);
       return { tag: e.tagName, outline: s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) > 0, shadow: s.boxShadow !== 'none' };`,
    );
    assert.ok(ring.tag !== 'BODY' && (ring.outline || ring.shadow), JSON.stringify(ring));
  });
});
