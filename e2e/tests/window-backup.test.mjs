// A backup made on the settings page of the real program (WebKitWebDriver under
// the test run's X server): the archive lands in the home's backup folder.
import assert from 'node:assert/strict';
import { readdir, rm } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { buildDir, isolatedEnv, until } from '../lib/env.mjs';
import { newSession, startWebDriver } from '../lib/webdriver.mjs';

const PASSWORD = 'fenster-backup-2024';

describe('backup in the real window', { skip: process.env.DISPLAY ? false : 'no X display (scripts/test.sh starts Xvfb)' }, () => {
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

  const element = (xpath, what = xpath) =>
    until(async () => (await session.findAll(xpath))[0], { timeout: 30000, what });
  const byText = (text) => element(`//*[normalize-space(text())=${JSON.stringify(text)}]`, `"${text}"`);
  const button = (label) => element(`//button[.//*[normalize-space(text())=${JSON.stringify(label)}]]`, `button "${label}"`);
  const input = (label) =>
    element(`//input[@id=//label[normalize-space(text())=${JSON.stringify(label)}]/@for]`, `field "${label}"`);

  test('"Backup erstellen" writes an archive and lists it', async () => {
    await byText('Datenbank erstellen');
    await session.type(await input('Passwort'), PASSWORD);
    await session.type(await input('Passwort bestätigen'), PASSWORD);
    await session.click(await button('Erstellen'));
    await session.click(await button('Ich habe den Code notiert'));
    await byText('Willkommen in Ihrer Praxisverwaltung');

    await session.click(await element(`//a[.//*[normalize-space(text())='Einstellungen']]`, 'the settings link'));
    await session.click(await element(`//button[@role='tab'][.//*[normalize-space(text())='Backup']]`, 'the backup tab'));
    await byText('Keine Backups vorhanden');
    await session.click(await button('Backup erstellen'));
    await byText('Backup erstellt');

    const backups = path.join(home, 'Documents', 'Velmoran', 'Backups');
    const [file] = (await readdir(backups)).filter((f) => f.startsWith('velmoran-backup-'));
    assert.ok(file, 'an archive in the backup folder');
    const row = await element(`//tr[td[normalize-space(text())=${JSON.stringify(file)}]]`, 'the new row');
    assert.ok(row);
    const size = await session.execute(
      `return [...document.querySelectorAll('tr')].find((r) => r.textContent.includes(arguments[0])).children[1].textContent`,
      [file],
    );
    assert.match(size, /^\d+\.\d KB$/);
  });
});
