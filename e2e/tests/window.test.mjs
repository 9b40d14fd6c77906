// The real program, driven through WebKitWebDriver under the X server of the test
// run: its window, the velmoran:// scheme, the content security policy and the bridge.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, afterEach, before, describe, test } from 'node:test';

import { RECOVERY_CODE } from '../lib/app.mjs';
import { screenOnFailure } from '../lib/screen.mjs';
import { needsDisplay, openWindow } from '../lib/window.mjs';

const PASSWORD = 'fenster-2024';

describe('the real window', needsDisplay, () => {
  afterEach(screenOnFailure);
  let w;
  before(async () => {
    w = await openWindow();
  });
  after(() => w?.close());

  test('loads the page from its own scheme', async () => {
    const { session } = w;
    assert.match(await session.url(), /^velmoran:\/\/localhost\//);
    assert.equal(await session.title(), 'Velmoran');
    const rect = await session.windowRect();
    assert.deepEqual([rect.width, rect.height], [1000, 800]);
  });

  test('a command round trip through the bridge', async () => {
    const { invoke } = w;
    assert.deepEqual(await invoke('plugin:app|version'), { ok: true, value: '0.6.1' });
    assert.deepEqual(await invoke('plugin:app|name'), { ok: true, value: 'Velmoran' });
    assert.deepEqual(await invoke('get_patientz'), { ok: false, value: 'Command get_patientz not found' });
    assert.deepEqual(await invoke('plugin:dialog|ask'), {
      ok: false,
      value: 'Command plugin:dialog|ask not allowed by ACL',
    });
  });

  test('creating the database, locking and unlocking it in the window', async () => {
    const { session, invoke, element, byText, button, field, screenshot } = w;
    assert.match(await w.createStore(PASSWORD), RECOVERY_CODE);
    await session.click(await button('Ich habe den Code notiert'));
    await byText('Willkommen in Ihrer Praxisverwaltung');
    await screenshot('window-dashboard.png');

    await session.click(await element(`//button[.//*[normalize-space(text())='Sperren']]`, 'the lock entry'));
    await byText('Datenbank entsperren');
    assert.deepEqual(await invoke('is_database_initialized'), { ok: true, value: false });
    await session.type(await field('Passwort'), PASSWORD);
    await session.click(await button('Entsperren'));
    await byText('Datenbank entsperrt');
    await byText('Willkommen in Ihrer Praxisverwaltung');
    assert.deepEqual(await invoke('is_database_initialized'), { ok: true, value: true });
  });

  test('a list of records reaches the page as the same objects as each record alone', async () => {
    const { session, ok } = w;
    const made = [
      { name: 'Jürgen "Jo" Müller', geburtsdatum: '1970-02-03', strasse: 'Straße 1', plz: '10115', ort: 'Köln' },
      { name: 'Anna Ölmann', geburtsdatum: '1990-12-31', strasse: 'Weg 2', plz: '80331', ort: 'München 😀' },
    ];
    made[0].telefon = '030 / 12 34';
    made[0].email = 'jo@example.org';
    const ids = [];
    for (const patient of made) ids.push(await ok('create_patient', { patient }));
    // Compared as the page's own texts, members in their order.
    const texts = await session.executeAsync(
      `const [ids, done] = arguments;
       const invoke = window.__velmoranPage.invokeCommand;
       (async () => {
         const list = await invoke('get_patients', {});
         const alone = [];
         for (const id of ids) alone.push(JSON.stringify(await invoke('get_patient', { id })));
         return { listed: ids.map((id) => JSON.stringify(list.find((p) => p.id === id))), alone, count: list.length };
       })().then(done, (e) => done({ error: String(e) }));`,
      [ids],
    );
    assert.equal(texts.count, 2, JSON.stringify(texts));
    assert.deepEqual(texts.listed, texts.alone);
    assert.match(texts.alone[0], /"telefon":"030 \/ 12 34"/);
    assert.match(texts.alone[1], /"telefon":null,"email":null/);
  });

  test('screenshot of the window, and no policy violation on the console', async () => {
    const { screenshot, noPolicyViolation } = w;
    await screenshot('window.png');
    noPolicyViolation();
  });

  // Last: the framed page below is itself a policy violation on the console.
  test('frames the page did not make get every bridge call refused', async () => {
    const { session, invoke, home } = w;
    const results = await session.executeAsync(
      `const done = arguments[arguments.length - 1];
       const made = [
         ['same-origin', (f) => {}],
         ['srcdoc', (f) => { f.srcdoc = '<!DOCTYPE html><p>eingeschleust</p>'; }],
         ['page address', (f) => { f.src = location.href; }],
       ];
       const loaded = made.map(([name, set]) => new Promise((resolve) => {
         const f = document.createElement('iframe');
         set(f);
         f.onload = () => resolve([name, f]);
         document.body.appendChild(f);
         setTimeout(() => resolve([name, f]), 3000);
       }));
       Promise.all(loaded).then(async (frames) => {
         const out = [];
         for (const [name, f] of frames) {
           let win;
           try { win = f.contentWindow; void win.document; } catch (e) { out.push({ name, reached: false }); continue; }
           const handler = win.webkit && win.webkit.messageHandlers && win.webkit.messageHandlers.velmoran;
           const own = typeof win.__VELMORAN__;
           if (!handler) { out.push({ name, reached: false, own }); continue; }
           const replies = [];
           for (const msg of [{ cmd: 'get_patients', args: {} }, { cmd: 'get_patients', args: {}, page: '0'.repeat(64) },
                              { cmd: 'plugin:app|version', args: {} }]) {
             try { replies.push(JSON.parse(await handler.postMessage(msg))); } catch (e) { replies.push({ thrown: String(e) }); }
           }
           out.push({ name, reached: true, own, replies });
         }
         done(out);
       });`,
      [],
    );
    assert.equal(results.length, 3);
    const refused = { ok: false, value: "calls are accepted only from the application's own page" };
    for (const r of results) {
      assert.notEqual(r.own, 'object', `${r.name}: the bridge is not in frames`);
      if (r.reached) assert.deepEqual(r.replies, [refused, refused, refused], r.name);
    }
    assert.ok(results.filter((r) => r.reached).length >= 2, JSON.stringify(results));
    // The page's own document still calls as before, and the refusals were logged.
    assert.deepEqual(await invoke('plugin:app|version'), { ok: true, value: '0.6.1' });
    const log = await readFile(path.join(home, 'data/com.example.velmoran/logs/velmoran.log'), 'utf8').catch(() => '');
    assert.match(log, /Refused a bridge call from a frame other than the page's own document: "get_patients"/);
  });
});

describe('the first window on a scaled screen', needsDisplay, () => {
  test('at GDK_SCALE=2 it asks for no more than the work area', async () => {
    const w = await openWindow({ env: { GDK_SCALE: '2' } });
    try {
      const rect = await w.session.windowRect();
      const area = await w.session.execute('return [screen.availWidth, screen.availHeight];');
      // 1000 × 800 logical pixels are 2000 × 1600 on the screen: the window takes what there is.
      assert.ok(rect.width <= area[0] && rect.height <= area[1], `${JSON.stringify(rect)} within ${area}`);
      assert.ok(area[0] < 1000 || area[1] < 800, `the screen is smaller than the window at scale 2: ${area}`);
    } finally {
      await w.close();
    }
  });
});
