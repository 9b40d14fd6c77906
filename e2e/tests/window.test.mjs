// The real program, driven through WebKitWebDriver under the X server of the test
// run: its window, the velmoran:// scheme, the content security policy and the bridge.
import assert from 'node:assert/strict';
import { mkdir, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { RECOVERY_CODE } from '../lib/app.mjs';
import { artifactsDir, buildDir, isolatedEnv, until } from '../lib/env.mjs';
import { newSession, startWebDriver } from '../lib/webdriver.mjs';

const PASSWORD = 'fenster-2024';

describe('the real window', { skip: process.env.DISPLAY ? false : 'no X display (scripts/test.sh starts Xvfb)' }, () => {
  let driver, session, home;

  before(async () => {
    const isolated = await isolatedEnv();
    home = isolated.home;
    driver = await startWebDriver(isolated.env);
    session = await newSession(driver.base, path.join(buildDir, 'velmoran'), ['--automation']);
  });

  after(async () => {
    try {
      await session?.close();
    } finally {
      await driver?.stop();
      if (home) await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    }
  });

  const invoke = (cmd, args = {}) =>
    session.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__velmoranPage.invokeCommand(arguments[0], arguments[1]).then(
         (value) => done({ ok: true, value }), (value) => done({ ok: false, value }));`,
      [cmd, args],
    );

  // The first element the XPath finds once it is there.
  const element = (xpath, what = xpath) =>
    until(async () => (await session.findAll(xpath))[0], { timeout: 30000, what });
  const byText = (text) => element(`//*[normalize-space(text())=${JSON.stringify(text)}]`, `"${text}"`);
  const button = (label) => element(`//button[.//*[normalize-space(text())=${JSON.stringify(label)}]]`, `button "${label}"`);
  const input = (label) =>
    element(`//input[@id=//label[normalize-space(text())=${JSON.stringify(label)}]/@for]`, `field "${label}"`);
  const screenshot = async (name) => {
    await mkdir(artifactsDir, { recursive: true });
    await writeFile(path.join(artifactsDir, name), Buffer.from(await session.screenshot(), 'base64'));
  };

  test('loads the page from its own scheme', async () => {
    assert.match(await session.url(), /^velmoran:\/\/localhost\//);
    assert.equal(await session.title(), 'Velmoran');
    const rect = await session.windowRect();
    assert.deepEqual([rect.width, rect.height], [1000, 800]);
  });

  test('a command round trip through the bridge', async () => {
    assert.deepEqual(await invoke('plugin:app|version'), { ok: true, value: '0.6.1' });
    assert.deepEqual(await invoke('plugin:app|name'), { ok: true, value: 'Velmoran' });
    assert.deepEqual(await invoke('get_patientz'), { ok: false, value: 'Command get_patientz not found' });
    assert.deepEqual(await invoke('plugin:dialog|ask'), {
      ok: false,
      value: 'Command plugin:dialog|ask not allowed by ACL',
    });
  });

  test('creating the database, locking and unlocking it in the window', async () => {
    await byText('Datenbank erstellen');
    await session.type(await input('Passwort'), PASSWORD);
    await session.type(await input('Passwort bestätigen'), PASSWORD);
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
    await session.type(await input('Passwort'), PASSWORD);
    await session.click(await button('Entsperren'));
    await byText('Datenbank entsperrt');
    await byText('Willkommen in Ihrer Praxisverwaltung');
    assert.deepEqual(await invoke('is_database_initialized'), { ok: true, value: true });
  });

  test('screenshot of the window, and no policy violation on the console', async () => {
    await screenshot('window.png');
    assert.doesNotMatch(driver.output(), /Content Security Policy|Refused to/);
  });
});
