// The real program, driven through WebKitWebDriver under the X server of the test
// run: its window, the velmoran:// scheme, the content security policy and the bridge.
import assert from 'node:assert/strict';
import { mkdir, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { artifactsDir, buildDir, isolatedEnv, until } from '../lib/env.mjs';
import { newSession, startWebDriver } from '../lib/webdriver.mjs';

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
      if (home) await rm(home, { recursive: true, force: true });
    }
  });

  const invoke = (cmd, args = {}) =>
    session.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__velmoranPage.invokeCommand(arguments[0], arguments[1]).then(
         (value) => done({ ok: true, value }), (value) => done({ ok: false, value }));`,
      [cmd, args],
    );

  test('loads the page from its own scheme and shows the version', async () => {
    assert.match(await session.url(), /^velmoran:\/\/localhost\//);
    const version = await until(
      async () => {
        const t = await session.execute(`return document.querySelector('[data-testid=app-version]')?.textContent`);
        return t === '0.6.1' ? t : undefined;
      },
      { timeout: 30000, what: 'the version on the page' },
    );
    assert.equal(version, '0.6.1');
    assert.equal(await session.title(), 'Velmoran');
    const rect = await session.windowRect();
    assert.deepEqual([rect.width, rect.height], [1000, 800]);
  });

  test('a command round trip through the bridge', async () => {
    assert.deepEqual(await invoke('plugin:app|name'), { ok: true, value: 'Velmoran' });
    assert.deepEqual(await invoke('get_patientz'), { ok: false, value: 'Command get_patientz not found' });
    assert.deepEqual(await invoke('plugin:dialog|ask'), {
      ok: false,
      value: 'Command plugin:dialog|ask not allowed by ACL',
    });
    const reply = await invoke('is_database_initialized');
    assert.ok(reply.ok ? typeof reply.value === 'boolean' : typeof reply.value === 'object', JSON.stringify(reply));
  });

  test('screenshot of the window, and no policy violation on the console', async () => {
    const png = Buffer.from(await session.screenshot(), 'base64');
    assert.ok(png.length > 1000);
    await mkdir(artifactsDir, { recursive: true });
    await writeFile(path.join(artifactsDir, 'window.png'), png);
    assert.doesNotMatch(driver.output(), /Content Security Policy|Refused to/);
  });
});
