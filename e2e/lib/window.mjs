// The real program in a home of its own, driven through WebKitWebDriver under the
// test run's X server: the set-up every real-window flow shares, and its lookups.
import assert from 'node:assert/strict';
import { mkdir, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';

import { artifactsDir, buildDir, isolatedEnv, until } from './env.mjs';
import { newSession, startWebDriver } from './webdriver.mjs';

// For describe(): the flows need an X server.
export const needsDisplay = { skip: process.env.DISPLAY ? false : 'no X display (scripts/test.sh starts Xvfb)' };

const text = (t) => `normalize-space(text())=${JSON.stringify(t)}`;

// `program` defaults to the build's; with `home` given, the home is the caller's and
// stays when the window closes. `env` adds to the program's environment (LANG, for instance).
export async function openWindow({ program = path.join(buildDir, 'velmoran'), home: given, env: extra = {} } = {}) {
  const { home, env } = given ? { home: given, env: { ...process.env, HOME: given, ...extra } } : await isolatedEnv(extra);
  const removeHome = () => (given ? undefined : rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 }));
  const driver = await startWebDriver(env);
  let session;
  try {
    session = await newSession(driver.base, program, ['--automation']);
  } catch (e) {
    await driver.stop();
    await removeHome();
    throw e;
  }
  // The first element the XPath finds once it is there. The real window draws in software:
  // on two busy cores a reload or a key derivation before a screen can take well over 30 s.
  const element = (xpath, what = xpath) => until(async () => (await session.findAll(xpath))[0], { timeout: 120000, what });
  // A command through the page's bridge: { ok, value } as its promise settled.
  const invoke = (cmd, args = {}) =>
    session.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__velmoranPage.invokeCommand(arguments[0], arguments[1]).then(
         (value) => done({ ok: true, value }), (value) => done({ ok: false, value }));`,
      [cmd, args],
    );
  const byText = (t) => element(`//*[${text(t)}]`, `"${t}"`);
  const button = (label) => element(`//button[.//*[${text(label)}]]`, `button "${label}"`);
  // The form control a label names.
  const field = (label, tag = 'input') => element(`//${tag}[@id=//label[${text(label)}]/@for]`, `field "${label}"`);
  return {
    driver,
    session,
    home,
    invoke,
    // Creates the store with `password` through the gate: the recovery code it shows.
    async createStore(password) {
      await byText('Datenbank erstellen');
      await session.type(await field('Passwort'), password);
      await session.type(await field('Passwort bestätigen'), password);
      await session.click(await button('Erstellen'));
      await byText('Datenbank erstellt!');
      return (await session.execute(`return document.querySelector('[data-testid=recovery-code]').textContent`)).trim();
    },
    // The command's value; the flow fails when it was refused.
    async ok(cmd, args) {
      const r = await invoke(cmd, args);
      assert.ok(r.ok, `${cmd}: ${JSON.stringify(r.value)}`);
      return r.value;
    },
    element,
    byText,
    button,
    field,
    async screenshot(name) {
      await mkdir(artifactsDir, { recursive: true });
      // The driver's screenshot waits for the page's next drawing. Without a GPU the program draws
      // without accelerated compositing, and there a page that does not change draws nothing more:
      // the screenshot would wait until something moved. Meanwhile a pixel in a corner changes at
      // every frame, by less than one step of colour.
      await session.execute(`
        const dot = document.createElement('div');
        dot.style.cssText = 'position:fixed;right:0;bottom:0;width:1px;height:1px;pointer-events:none;z-index:2147483647';
        document.documentElement.append(dot);
        let odd = false;
        const tick = () => {
          odd = !odd;
          dot.style.background = odd ? 'rgba(0,0,0,0.001)' : 'rgba(0,0,0,0.002)';
          window.__screenshotDot = requestAnimationFrame(tick);
        };
        tick();
        window.__screenshotDotEnd = () => (cancelAnimationFrame(window.__screenshotDot), dot.remove());`);
      let picture;
      try {
        picture = await session.screenshot();
      } finally {
        await session.execute('window.__screenshotDotEnd?.();');
      }
      await writeFile(path.join(artifactsDir, name), Buffer.from(picture, 'base64'));
    },
    // The page broke no rule of the content security policy.
    noPolicyViolation() {
      assert.doesNotMatch(driver.output(), /Content Security Policy|Refused to/);
    },
    async close() {
      try {
        await session.close();
      } finally {
        await driver.stop();
        await removeHome();
      }
    },
  };
}
