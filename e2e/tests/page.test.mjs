// The built page in Chromium against the test server.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { startPageSession } from '../lib/chromium.mjs';
import { artifactsDir } from '../lib/env.mjs';

describe('page in Chromium', () => {
  let session, server, context, problems, page;

  before(async () => {
    session = await startPageSession();
    ({ server, context, problems, page } = session);
  });

  after(() => session?.close());

  const invoke = (cmd, args) =>
    page.evaluate(
      ([c, a]) =>
        window.__velmoranPage.invokeCommand(c, a).then(
          (value) => ({ ok: true, value }),
          (value) => ({ ok: false, value }),
        ),
      [cmd, args],
    );

  test('loads the entry page; the host answers its version', async () => {
    await page.goto(server.origin + '/');
    await page.getByText('Datenbank erstellen').waitFor();
    assert.deepEqual(await invoke('plugin:app|version'), { ok: true, value: '0.6.1' });
    assert.equal(await page.title(), 'Velmoran');
    assert.equal(await page.getAttribute('html', 'lang'), 'de-DE');
    await mkdir(artifactsDir, { recursive: true });
    await page.screenshot({ path: path.join(artifactsDir, 'chromium-page.png') });
  });

  test('host commands pass the page permissions, unknown names are refused', async () => {
    assert.deepEqual(await invoke('plugin:dialog|ask', {}), {
      ok: false,
      value: 'Command plugin:dialog|ask not allowed by ACL',
    });
    assert.deepEqual(await invoke('get_patientz'), { ok: false, value: 'Command get_patientz not found' });
    assert.deepEqual(await invoke('plugin:process|exit'), {
      ok: false,
      value: 'Command plugin:process|exit not allowed by ACL',
    });
    assert.deepEqual(await invoke('plugin:app|name'), { ok: true, value: 'Velmoran' });
    assert.deepEqual(await invoke('plugin:app|identifier'), { ok: true, value: 'com.example.velmoran' });
    // A command of the program answers through the dispatcher.
    const reply = await invoke('is_database_initialized');
    assert.ok(reply.ok ? typeof reply.value === 'boolean' : typeof reply.value === 'object', JSON.stringify(reply));
  });

  test('events reach listeners through the event stream until unlistened', async () => {
    const received = await page.evaluate(async () => {
      const got = [];
      let arrived;
      const first = new Promise((r) => (arrived = r));
      const unlisten = await window.__velmoranPage.listen('e2e-ping', (e) => {
        got.push(e.payload);
        arrived();
      });
      await window.__velmoranPage.emit('e2e-ping', { n: 1 });
      await first;
      await unlisten();
      // Events arrive in the order they were sent: once the marker is here, a
      // second ping would have been delivered before it.
      let marked;
      const marker = new Promise((r) => (marked = r));
      await window.__velmoranPage.listen('e2e-marker', () => marked());
      await window.__velmoranPage.emit('e2e-ping', { n: 2 });
      await window.__velmoranPage.emit('e2e-marker', {});
      await marker;
      return got;
    });
    assert.deepEqual(received, [{ n: 1 }]);
  });

  test('a new-window link goes to the system opener', async () => {
    await page.evaluate(() => {
      const a = document.createElement('a');
      a.href = 'https://example.org/hilfe';
      a.target = '_blank';
      a.textContent = 'Hilfe';
      a.id = 'e2e-link';
      document.querySelector('[role=dialog] .mantine-Modal-body').append(a);
    });
    const request = page.waitForRequest((r) => r.url().endsWith('/__velmoran/invoke') && /open_url/.test(r.postData()));
    await page.click('#e2e-link');
    assert.deepEqual(JSON.parse((await request).postData()), {
      cmd: 'plugin:opener|open_url',
      args: { url: 'https://example.org/hilfe' },
    });
    assert.equal(context.pages().length, 1, 'no browser window opened');
  });

  test('a screen address in the fragment loads the entry page again', async () => {
    await page.goto(server.origin + '/#/rechnungen/12');
    await page.getByText('Datenbank erstellen').waitFor();
    assert.equal(new URL(page.url()).hash, '#/rechnungen/12');
  });

  test('no content security policy violation', async () => {
    // The UI kit's style elements carry the nonce the host put into the policy.
    const styles = await page.evaluate(() => Array.from(document.querySelectorAll('style')).map((s) => s.nonce));
    assert.ok(styles.length > 0, 'the UI kit injected its style elements');
    assert.ok(
      styles.every((n) => n.length > 0),
      'every style element has a nonce',
    );
    const violations = await page.evaluate(() => window.__cspViolations);
    assert.deepEqual(violations, []);
    assert.deepEqual(problems, []);
  });
});
