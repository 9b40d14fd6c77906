// The real program updates itself: under the X server it finds a newer release on
// a feed fixture (HTTPS on 127.0.0.1, a certificate and a key pair made here),
// installs it in place of its own file, takes the normal exit with its backup and
// starts again as the new version.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmod, copyFile, mkdir, readFile, readdir, rm } from 'node:fs/promises';
import path from 'node:path';
import { after, afterEach, before, describe, test } from 'node:test';

import { buildDir, freePort, isolatedEnv, until } from '../lib/env.mjs';
import { release, signingKey, startFeed } from '../lib/feed.mjs';
import { screenOnFailure } from '../lib/screen.mjs';
import { request, SCRIPT_TIMEOUT, startWebDriver } from '../lib/webdriver.mjs';

describe('updating the real program', { skip: process.env.DISPLAY ? false : 'no X display (scripts/test.sh starts Xvfb)' }, () => {
  afterEach(screenOnFailure);
  let home, env, feed, seen, driver, program, installed, inspectorPort;

  before(async () => {
    const isolated = await isolatedEnv();
    home = isolated.home;
    const installDir = path.join(home, 'opt', 'velmoran');
    await mkdir(installDir, { recursive: true });
    installed = path.join(installDir, 'velmoran');
    await copyFile(path.join(buildDir, 'velmoran'), installed);
    await chmod(installed, 0o755);

    const key = signingKey();
    const next = await readFile(path.join(buildDir, 'velmoran-next'));
    feed = await startFeed(home, (req, res) => {
      if (req.url.startsWith('/update?')) {
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(release('0.6.2', { notes: 'Neue Version', url: `${feed.origin}/velmoran-next`, signature: key.sign(next) }));
      } else if (req.url === '/velmoran-next') {
        res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': next.length });
        res.end(next);
      } else {
        res.writeHead(404).end();
      }
    });
    seen = feed.seen;

    inspectorPort = await freePort();
    env = { ...isolated.env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}`, ...feed.env(key) };
    driver = await startWebDriver(env);
    // Started here rather than by the driver: the driver attaches to it, and to
    // the same process again once it has started anew.
    program = spawn(installed, ['--automation'], { env, stdio: ['ignore', 'inherit', 'inherit'] });
  });

  after(async () => {
    if (program && program.exitCode === null && program.signalCode === null) {
      // Its exit backup is written before the folder goes.
      const exited = new Promise((resolve) => program.once('exit', resolve));
      program.kill('SIGTERM');
      const t = setTimeout(() => program.kill('SIGKILL'), 30000);
      await exited;
      clearTimeout(t);
    }
    await driver?.stop();
    await feed?.close();
    if (home) await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });

  // A session on the running program.
  async function attach() {
    const value = await until(
      () =>
        request(driver.base, 'POST', '/session', {
          capabilities: {
            alwaysMatch: {
              timeouts: { script: SCRIPT_TIMEOUT },
              'webkitgtk:browserOptions': { targetAddress: `127.0.0.1:${inspectorPort}` },
            },
          },
        }),
      { timeout: 60000, what: 'a WebDriver session on the program' },
    );
    const id = value.sessionId;
    const invoke = async (cmd, args = {}) =>
      until(
        () =>
          request(driver.base, 'POST', `/session/${id}/execute/async`, {
            script: `const done = arguments[arguments.length - 1];
            if (!window.__velmoranPage) return done(undefined);
            window.__velmoranPage.invokeCommand(arguments[0], arguments[1]).then(
              (value) => done({ ok: true, value }), (value) => done({ ok: false, value }));`,
            args: [cmd, args],
          }).then((r) => (r === null ? undefined : r)),
        { timeout: 60000, what: cmd },
      );
    return { id, invoke };
  }

  test('installs the signed release, backs up on exit and starts as the new version', async () => {
    const before = await attach();
    assert.deepEqual(await before.invoke('plugin:app|version'), { ok: true, value: '0.6.1' });
    assert.equal((await before.invoke('init_database', { password: 'update-2024' })).ok, true);

    const found = await before.invoke('plugin:updater|check');
    assert.equal(found.ok, true, JSON.stringify(found));
    assert.equal(found.value.version, '0.6.2');
    assert.equal(found.value.currentVersion, '0.6.1');
    assert.equal(found.value.body, 'Neue Version');
    assert.equal(seen[0].url, '/update?version=0.6.1&target=linux&arch=x86_64');
    assert.equal(seen[0].accept, 'application/json');
    assert.match(seen[0].agent, /^Velmoran-updater\/0\.6\.1$/);

    const done = await before.invoke('plugin:updater|download_and_install', { rid: found.value.rid });
    assert.deepEqual(done, { ok: true, value: null });
    assert.deepEqual(await readFile(installed), await readFile(path.join(buildDir, 'velmoran-next')));

    // The reply may not arrive: the program ends right after.
    await request(driver.base, 'POST', `/session/${before.id}/execute/sync`, {
      script: `window.__velmoranPage.invokeCommand('plugin:process|restart'); return null;`,
      args: [],
    }).catch(() => undefined);

    const backups = path.join(home, 'Documents', 'Velmoran', 'Backups');
    const archive = await until(async () => (await readdir(backups)).find((f) => /^velmoran-backup-.*\.zip$/.test(f)), {
      timeout: 60000,
      what: 'the exit backup',
    });
    assert.ok(archive);
    await request(driver.base, 'DELETE', `/session/${before.id}`).catch(() => undefined);

    const afterRestart = await attach();
    assert.deepEqual(await afterRestart.invoke('plugin:app|version'), { ok: true, value: '0.6.2' });
    assert.equal(program.exitCode, null, 'the same process runs on');
    await request(driver.base, 'DELETE', `/session/${afterRestart.id}`).catch(() => undefined);
  });
});
