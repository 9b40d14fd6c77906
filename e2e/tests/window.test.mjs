// The real program, driven through WebKitWebDriver under the X server of the test
// run: its window, the velmoran:// scheme, the content security policy and the bridge.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { RECOVERY_CODE } from '../lib/app.mjs';
import { needsDisplay, openWindow } from '../lib/window.mjs';

const PASSWORD = 'fenster-2024';

describe('the real window', needsDisplay, () => {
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
    await byText('Datenbank erstellen');
    await session.type(await field('Passwort'), PASSWORD);
    await session.type(await field('Passwort bestätigen'), PASSWORD);
    await session.click(await button('Erstellen'));
    await byText('Datenbank erstellt!');
    const code = await session.execute(`return document.querySelector('[data-testid=recovery-code]').textContent`);
    assert.match(code.trim(), RECOVERY_CODE);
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

  test('screenshot of the window, and no policy violation on the console', async () => {
    const { screenshot, noPolicyViolation } = w;
    await screenshot('window.png');
    noPolicyViolation();
  });
});
