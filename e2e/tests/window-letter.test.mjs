// A letter written in the real program, driven through WebKitWebDriver: the new
// letter with a variable from its button, created, and its typeset preview.
import assert from 'node:assert/strict';
import { mkdir, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { artifactsDir, buildDir, isolatedEnv, until } from '../lib/env.mjs';
import { newSession, startWebDriver } from '../lib/webdriver.mjs';

const PASSWORD = 'brief-fenster-2024';

describe('a letter in the real window', { skip: process.env.DISPLAY ? false : 'no X display (scripts/test.sh starts Xvfb)' }, () => {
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
  const element = (xpath, what = xpath) =>
    until(async () => (await session.findAll(xpath))[0], { timeout: 30000, what });
  const byText = (text) => element(`//*[normalize-space(text())=${JSON.stringify(text)}]`, `"${text}"`);
  const button = (label) => element(`//button[.//*[normalize-space(text())=${JSON.stringify(label)}]]`, `button "${label}"`);
  const field = (label, tag = 'input') =>
    element(`//${tag}[@id=//label[normalize-space(text())=${JSON.stringify(label)}]/@for]`, `field "${label}"`);

  test('new letter for a patient, created as finished, previewed', async () => {
    await element('//*[normalize-space(text())="Datenbank erstellen"]');
    assert.equal((await invoke('init_database', { password: PASSWORD })).ok, true);
    const patient = await invoke('create_patient', {
      patient: { name: 'Anna Berg', geburtsdatum: '1980-04-01', strasse: 'Hauptstr. 1', plz: '12345', ort: 'Berlin' },
    });
    assert.equal(patient.ok, true);
    await session.execute(`location.hash = '#/dokumente/neu?patientId=${patient.value}'; location.reload();`);
    await byText('Dokument für');

    await session.type(await field('Betreff'), 'Bericht');
    const editor = await element('//*[@contenteditable="true"]', 'the editor');
    await session.click(editor);
    await session.type(editor, 'Für ');
    await session.click(await button('Patient Name'));
    await until(
      async () =>
        (await session.execute(`return document.querySelector('[contenteditable]').innerText.trim()`)) ===
        'Für {{patient.name}}',
      { what: 'the variable in the editor' },
    );
    await session.click(await field('Status'));
    await session.click(await element(`//*[@role="option"][normalize-space(.)="Fertig"]`, 'option "Fertig"'));
    await session.click(await button('Erstellen'));
    await byText('Dokument erstellt');
    await session.click(await button('Ansicht'));
    await element('//*[@data-testid="preview-page"]//img', 'a preview page');
    await until(
      () => session.execute(`const i = document.querySelector('[data-testid=preview-page] img'); return !!i && i.complete && i.naturalWidth > 0`),
      { what: 'the decoded preview page' },
    );
    await mkdir(artifactsDir, { recursive: true });
    await writeFile(path.join(artifactsDir, 'window-dokument-vorschau.png'), Buffer.from(await session.screenshot(), 'base64'));
    assert.doesNotMatch(driver.output(), /Content Security Policy|Refused to/);
  });
});
