// The maintenance tabs of the settings in Chromium against the test server:
// backup and restore, the password and the automatic lock, diagnostics.
import assert from 'node:assert/strict';
import { mkdir, readdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { dialog, invoke, notification, notificationsClosed, unlock } from '../lib/app.mjs';
import { startPageSession } from '../lib/chromium.mjs';
import { until } from '../lib/env.mjs';

const patient = (name) => ({ name, geburtsdatum: '1970-01-02', strasse: 'Weg 1', plz: '10115', ort: 'Berlin' });

async function openSession(password) {
  const session = await startPageSession();
  const { server, page } = session;
  await page.goto(server.origin + '/');
  await dialog(page).getByText('Datenbank erstellen').waitFor();
  assert.ok((await invoke(page, 'init_database', { password })).ok);
  await page.reload();
  await page.getByText('Willkommen in Ihrer Praxisverwaltung').waitFor();
  return session;
}

async function openTab(page, name) {
  await page.getByRole('link', { name: 'Einstellungen' }).click();
  await page.getByRole('tab', { name }).click();
  return page.getByRole('tabpanel', { name });
}

describe('backup tab', () => {
  const PASSWORD = 'sicherung-2024';
  let session, server, page, problems;

  before(async () => {
    session = await openSession(PASSWORD);
    ({ server, page, problems } = session);
    assert.ok((await invoke(page, 'create_patient', { patient: patient('Vor Backup') })).ok);
  });
  after(() => session?.close());

  test('a backup made on the tab is listed with its size; its restore brings back its data', async () => {
    const tab = await openTab(page, 'Backup');
    await tab.getByText('Keine Backups vorhanden').waitFor();
    await tab.getByRole('button', { name: 'Backup erstellen' }).click();
    await notification(page, 'Backup erstellt');
    const note = page.locator('.mantine-Notification-root').filter({ hasText: 'Backup erstellt' });
    assert.match(await note.innerText(), /Backup wurde gespeichert: velmoran-backup-\d{4}-\d{2}-\d{2}-\d{2}-\d{2}-\d{2}\.zip/);
    const row = tab.getByRole('row').filter({ hasText: 'velmoran-backup-' });
    await row.waitFor();
    assert.match(await row.innerText(), /\d+\.\d KB/);
    const today = new Date();
    const day = `${String(today.getDate()).padStart(2, '0')}.${String(today.getMonth() + 1).padStart(2, '0')}.${today.getFullYear()}`;
    assert.match(await row.innerText(), new RegExp(day.replaceAll('.', '\\.')));

    // Newer data, which the restore replaces.
    assert.ok((await invoke(page, 'create_patient', { patient: patient('Nach Backup') })).ok);

    await row.getByRole('button', { name: 'Wiederherstellen' }).click();
    const confirm = dialog(page).filter({ hasText: 'Backup wiederherstellen' });
    await confirm.getByText('Alle aktuellen Daten werden durch das Backup ersetzt.', { exact: false }).waitFor();
    await confirm.getByRole('button', { name: 'Wiederherstellen' }).click();
    const outcome = page.locator('.mantine-Notification-root').filter({ hasNotText: 'Backup erstellt' }).first();
    await outcome.waitFor();
    assert.match(await outcome.innerText(), /Backup wiederhergestellt/);
    await unlock(page, PASSWORD);
    await notification(page, 'Datenbank entsperrt');

    await page.getByRole('link', { name: 'Patienten' }).click();
    await page.getByText('Vor Backup').first().waitFor();
    assert.equal(await page.getByText('Nach Backup').count(), 0);
    // The safety copy of the replaced data was written beside the backups and is
    // listed, marked, so that the restore can be undone here.
    const dir = (await invoke(page, 'get_default_backup_dir')).value;
    assert.ok((await readdir(dir)).some((f) => f.startsWith('velmoran-prerestore-')));
    await notificationsClosed(page);
    const listed = await openTab(page, 'Backup');
    const safety = listed.getByRole('row').filter({ hasText: 'velmoran-prerestore-' });
    await safety.waitFor();
    await safety.getByText('Sicherheitskopie').waitFor();
    assert.equal(await listed.getByRole('row').filter({ hasText: 'velmoran-backup-' }).getByText('Sicherheitskopie').count(), 0);

    // Restoring it brings back what the first restore replaced.
    await safety.getByRole('button', { name: 'Wiederherstellen' }).click();
    await dialog(page).filter({ hasText: 'Backup wiederherstellen' }).getByRole('button', { name: 'Wiederherstellen' }).click();
    await unlock(page, PASSWORD);
    await notification(page, 'Datenbank entsperrt');
    await page.getByRole('link', { name: 'Patienten' }).click();
    await page.getByText('Nach Backup').first().waitFor();
    assert.deepEqual(problems, []);
  });
});

// A local time stamp as the archive names carry it.
const stamp = (d) =>
  [d.getFullYear(), d.getMonth() + 1, d.getDate(), d.getHours(), d.getMinutes(), d.getSeconds()]
    .map((n) => String(n).padStart(2, '0'))
    .join('-');

describe('a restore without its safety copy', () => {
  const PASSWORD = 'ohne-kopie-2024';
  let session, page;

  before(async () => {
    session = await openSession(PASSWORD);
    ({ page } = session);
    assert.ok((await invoke(page, 'create_patient', { patient: patient('Im Backup') })).ok);
  });
  after(() => session?.close());

  test('is refused, and the live data stays as it was', async () => {
    const tab = await openTab(page, 'Backup');
    await tab.getByRole('button', { name: 'Backup erstellen' }).click();
    await notification(page, 'Backup erstellt');
    const row = tab.getByRole('row').filter({ hasText: 'velmoran-backup-' });
    await row.waitFor();
    assert.ok((await invoke(page, 'create_patient', { patient: patient('Nur live') })).ok);

    // Folders under every name the safety copy could take in the next minutes:
    // it cannot be written, not even by root.
    const dir = (await invoke(page, 'get_default_backup_dir')).value;
    const now = Date.now();
    for (let s = 0; s < 240; s++) await mkdir(path.join(dir, `velmoran-prerestore-${stamp(new Date(now + s * 1000))}.zip`));

    await row.getByRole('button', { name: 'Wiederherstellen' }).click();
    await dialog(page).filter({ hasText: 'Backup wiederherstellen' }).getByRole('button', { name: 'Wiederherstellen' }).click();
    const outcome = page.locator('.mantine-Notification-root').filter({ hasNotText: 'Backup erstellt' }).first();
    await outcome.waitFor();
    assert.match(await outcome.innerText(), /Die Sicherheitskopie der aktuellen Daten konnte nicht erstellt werden/);
    assert.equal(await page.getByText('Datenbank entsperren').count(), 0);
    assert.equal((await invoke(page, 'is_database_initialized')).value, true);
    const names = (await invoke(page, 'get_patients')).value.map((p) => p.name).sort();
    assert.deepEqual(names, ['Im Backup', 'Nur live']);
  });
});

describe('security and support tabs', () => {
  const OLD = 'alt-passwort-1';
  const NEW = 'neu-passwort-2';
  let session, server, page, problems;

  before(async () => {
    session = await openSession(OLD);
    ({ server, page, problems } = session);
  });
  after(() => session?.close());

  const form = () => ({
    old: page.getByPlaceholder('Aktuelles Passwort eingeben'),
    neu: page.getByPlaceholder('Mindestens 8 Zeichen'),
    confirm: page.getByPlaceholder('Neues Passwort wiederholen'),
  });
  const submit = (tab) => tab.locator('form').getByRole('button', { name: 'Passwort ändern' }).click();

  test('the automatic lock: off disables the select; the choices are 5, 10, 15 and 30 minutes', async () => {
    const tab = await openTab(page, 'Sicherheit');
    const select = tab.getByLabel('Sperre nach Inaktivität').and(page.locator('input'));
    await select.click();
    const options = page.getByRole('option');
    assert.deepEqual(await options.allInnerTexts(), ['5 Minuten', '10 Minuten', '15 Minuten', '30 Minuten']);
    await page.getByRole('option', { name: '30 Minuten' }).click();
    assert.equal(await select.inputValue(), '30 Minuten');
    await tab.getByRole('switch', { name: 'Automatische Sperre aktivieren' }).click();
    assert.equal(await select.isDisabled(), true);
    assert.equal(await select.inputValue(), '30 Minuten');
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('velmoran-app-storage')).state);
    assert.deepEqual([stored.autoLockEnabled, stored.autoLockMinutes], [false, 30]);
    await tab.getByRole('switch', { name: 'Automatische Sperre aktivieren' }).click();
    assert.equal(await select.isDisabled(), false);
  });

  test('password change: seven characters, a wrong old password, then a change the next unlock takes', async () => {
    const tab = await openTab(page, 'Sicherheit');
    await tab.getByRole('button', { name: 'Passwort ändern' }).click();
    const f = form();
    await f.old.fill(OLD);
    await f.neu.fill('1234567');
    await f.confirm.fill('1234568');
    await tab.getByText('Passwörter stimmen nicht überein').waitFor();
    await f.confirm.fill('1234567');
    await submit(tab);
    await notification(page, 'Das neue Passwort muss mindestens 8 Zeichen lang sein.');

    await f.old.fill('falsch-falsch');
    await f.neu.fill(NEW);
    await f.confirm.fill(NEW);
    await submit(tab);
    await notification(page, 'Das Passwort konnte nicht geändert werden.');
    assert.equal(await f.old.inputValue(), 'falsch-falsch'); // the form keeps its input

    await f.old.fill(OLD);
    await submit(tab);
    await notification(page, 'Passwort geändert');
    assert.equal(await tab.locator('form').count(), 0);

    await page.getByRole('button', { name: 'Sperren' }).click();
    await unlock(page, OLD);
    await notification(page, 'Falsches Passwort');
    await page.getByLabel('Passwort', { exact: true }).fill(NEW);
    await page.getByRole('button', { name: 'Entsperren' }).click();
    await notification(page, 'Datenbank entsperrt');
  });

  test('diagnostics package, and "Ordner öffnen" shows that file', async () => {
    const tab = await openTab(page, 'Support');
    assert.equal(await tab.getByRole('button', { name: 'Ordner öffnen' }).count(), 0);
    await tab.getByRole('button', { name: 'Diagnose-Paket erstellen' }).click();
    await notification(page, 'Diagnose-Paket erstellt');
    const note = page.locator('.mantine-Notification-root').filter({ hasText: 'Diagnose-Paket erstellt' });
    const filename = /Die Datei wurde gespeichert: (velmoran-diagnose-\S+\.zip)/.exec(await note.innerText())?.[1];
    assert.ok(filename, await note.innerText());
    await tab.getByText(`Zuletzt erstellt: ${filename}`).waitFor();
    await tab.getByRole('button', { name: 'Ordner öffnen' }).click();
    const revealed = await until(() => /opener: reveal (\S+)/.exec(server.stderr())?.[1], { what: 'the reveal' });
    assert.equal(path.basename(revealed), filename);
    assert.ok(revealed.startsWith(server.home), revealed);
  });

  test('a ticket without a description is not sent; one the service refuses shows the error', async () => {
    const tab = await openTab(page, 'Support');
    const text = tab.getByRole('textbox', { name: 'Problembeschreibung' });
    await text.fill('   ');
    await tab.getByRole('button', { name: 'Ticket senden' }).click();
    await notification(page, 'Bitte beschreiben Sie Ihr Problem.');
    // No support service is configured here, so the service cannot take it.
    await text.fill('Der Drucker druckt nicht.');
    await tab.getByRole('button', { name: 'Ticket senden' }).click();
    await notification(page, 'Das Ticket konnte nicht erstellt werden. Bitte versuchen Sie es erneut.');
    assert.equal(await text.inputValue(), 'Der Drucker druckt nicht.');
    // Only the failures these flows caused on purpose reached the console.
    assert.deepEqual(problems.filter((p) => !/Password change failed:|status of 4\d\d|status of 5\d\d/.test(p)), []);
  });
});
