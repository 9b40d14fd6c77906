// The maintenance tabs of the settings in Chromium against the test server:
// backup and restore, the password and the automatic lock, diagnostics, the
// support ticket against a service fixture and the update against a feed fixture.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, mkdtemp, readdir, readFile, rm, stat, writeFile } from 'node:fs/promises';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { dialog, invoke, invokeOk, issuedDaysAgo, notification, notificationsClosed, unlock } from '../lib/app.mjs';
import { startPageSession } from '../lib/chromium.mjs';
import { buildDir, until } from '../lib/env.mjs';
import { release, signingKey, startFeed } from '../lib/feed.mjs';

const patient = (name) => ({ name, geburtsdatum: '1970-01-02', strasse: 'Weg 1', plz: '10115', ort: 'Berlin' });

async function openSession(password, env) {
  const session = await startPageSession({ env });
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

// Confirms the open restore dialog with the backup's password.
async function confirmRestore(page, password) {
  const confirm = dialog(page).filter({ hasText: 'Backup wiederherstellen' });
  await confirm.getByLabel('Passwort oder Wiederherstellungscode der Sicherung').fill(password);
  await confirm.getByRole('button', { name: 'Wiederherstellen' }).click();
  return confirm;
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
    assert.match(await row.innerText(), /\d+,\d KB/);
    const today = new Date();
    const day = `${String(today.getDate()).padStart(2, '0')}.${String(today.getMonth() + 1).padStart(2, '0')}.${today.getFullYear()}`;
    assert.match(await row.innerText(), new RegExp(day.replaceAll('.', '\\.')));

    // Newer data, which the restore replaces.
    assert.ok((await invoke(page, 'create_patient', { patient: patient('Nach Backup') })).ok);

    await row.getByRole('button', { name: 'Wiederherstellen' }).click();
    const confirm = dialog(page).filter({ hasText: 'Backup wiederherstellen' });
    await confirm.getByText('Alle aktuellen Daten werden durch das Backup ersetzt.', { exact: false }).waitFor();
    // Nothing to send without the password; a wrong one is refused with the dialog still open and nothing changed.
    assert.equal(await confirm.getByRole('button', { name: 'Wiederherstellen' }).isDisabled(), true);
    await confirmRestore(page, 'falsches-passwort');
    await notification(page, 'Das Passwort öffnet diese Sicherung nicht');
    await confirm.getByLabel('Passwort oder Wiederherstellungscode der Sicherung').waitFor();
    assert.equal((await invoke(page, 'is_database_initialized')).value, true);
    assert.equal((await invoke(page, 'get_patients')).value.length, 2);
    await notificationsClosed(page);
    await confirmRestore(page, PASSWORD);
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
    await confirmRestore(page, PASSWORD);
    await unlock(page, PASSWORD);
    await notification(page, 'Datenbank entsperrt');
    await page.getByRole('link', { name: 'Patienten' }).click();
    await page.getByText('Nach Backup').first().waitFor();
    assert.deepEqual(problems, []);
  });
});

describe('a backup restored with its recovery code', () => {
  let session;
  after(() => session?.close());

  test('leads to a new password with that code, and the unlock names the invoices the backup lacks until confirmed', async () => {
    session = await startPageSession();
    const { server, page, problems } = session;
    await page.goto(server.origin + '/');
    await dialog(page).getByText('Datenbank erstellen').waitFor();
    const code = (await invokeOk(page, 'init_database', { password: 'vorher-2024' })).recovery_code;
    await page.reload();
    await page.getByText('Willkommen in Ihrer Praxisverwaltung').waitFor();
    const patientId = await invokeOk(page, 'create_patient', { patient: patient('Im Backup') });
    const tab = await openTab(page, 'Backup');
    await tab.getByRole('button', { name: 'Backup erstellen' }).click();
    await notification(page, 'Backup erstellt');
    // After the backup: an invoice goes out and the password changes (and is forgotten).
    const { nummer } = await issuedDaysAgo(page, server, 1, patientId);
    await invokeOk(page, 'change_database_password', { oldPassword: 'vorher-2024', newPassword: 'vergessen-2024' });

    await notificationsClosed(page);
    await tab.getByRole('row').filter({ hasText: 'velmoran-backup-' }).getByRole('button', { name: 'Wiederherstellen' }).click();
    // As read back from paper: lower case, without hyphens.
    await confirmRestore(page, code.replaceAll('-', '').toLowerCase());
    await notification(page, 'Backup wiederhergestellt');

    // Straight to a new password, the code already in place.
    const gate = dialog(page).filter({ hasText: 'Passwort zurücksetzen' });
    await gate.getByText('mit ihrem Wiederherstellungscode wiederhergestellt', { exact: false }).waitFor();
    assert.equal(await gate.getByPlaceholder('XXXX-XXXX-XXXX-XXXX').inputValue(), code);
    await gate.getByLabel('Neues Passwort').fill('danach-2024');
    await gate.getByLabel('Passwort bestätigen').fill('danach-2024');
    await gate.getByRole('button', { name: 'Passwort zurücksetzen' }).click();
    await notification(page, 'Passwort zurückgesetzt');
    await unlock(page, 'danach-2024');
    // The numbers the backup lacks, in a dialog of their own that stays until confirmed.
    const numbers = page.getByRole('dialog', { name: 'Rechnungsnummern nach der Wiederherstellung' });
    await numbers.waitFor();
    const listed = numbers.getByRole('list', { name: 'Fehlende Rechnungsnummern' }).getByRole('listitem');
    assert.deepEqual(await listed.allInnerTexts(), [nummer]);
    await page.keyboard.press('Escape');
    await numbers.getByRole('button', { name: 'Kopieren' }).click();
    await numbers.getByRole('button', { name: 'Kopiert' }).waitFor();
    await numbers.getByRole('button', { name: 'Verstanden' }).click();
    await numbers.waitFor({ state: 'detached' });
    await page.getByRole('link', { name: 'Patienten' }).click();
    await page.getByText('Im Backup').first().waitFor();
    // Confirmed, they stay written in the store, listed with the backups.
    const again = (await openTab(page, 'Backup')).getByRole('table', { name: 'Fehlende Rechnungsnummern nach Wiederherstellungen' });
    await again.getByRole('cell', { name: nummer }).waitFor();
    assert.deepEqual(problems, []);
  });
});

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

    // Under the server's clock, fixed at one second, folders under every name the
    // safety copy could take then (its own and the numbered ones of that second):
    // it cannot be written, not even by root.
    const dir = (await invoke(page, 'get_default_backup_dir')).value;
    await session.server.setNow('2026-03-02T09:30:00');
    const base = 'velmoran-prerestore-2026-03-02-09-30-00';
    await mkdir(path.join(dir, `${base}.zip`));
    for (let n = 2; n <= 100; n++) await mkdir(path.join(dir, `${base}-${n}.zip`));

    await row.getByRole('button', { name: 'Wiederherstellen' }).click();
    await confirmRestore(page, PASSWORD);
    const outcome = page.locator('.mantine-Notification-root').filter({ hasNotText: 'Backup erstellt' }).first();
    await outcome.waitFor();
    // Released once the restore has answered: its safety copy took its name under the fixed clock.
    await session.server.setNow();
    assert.match(await outcome.innerText(), /Die Sicherheitskopie der aktuellen Daten konnte nicht erstellt werden/);
    assert.equal(await page.getByText('Datenbank entsperren').count(), 0);
    assert.equal((await invoke(page, 'is_database_initialized')).value, true);
    const names = (await invoke(page, 'get_patients')).value.map((p) => p.name).sort();
    assert.deepEqual(names, ['Im Backup', 'Nur live']);
  });
});

// The support service on 127.0.0.1: answers with `reply` and keeps every request.
async function startSupportService() {
  const service = { received: [], reply: { status: 201, body: '{"id":42,"status":"open"}' } };
  service.server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      service.received.push({ method: req.method, url: req.url, headers: req.headers, body: Buffer.concat(chunks) });
      const { status, body } = service.reply;
      res.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8' }).end(body);
    });
  });
  await new Promise((resolve) => service.server.listen(0, '127.0.0.1', resolve));
  service.url = `http://127.0.0.1:${service.server.address().port}`;
  return service;
}

// The parts of a multipart/form-data body, in order: their headers (names in
// lower case) and contents.
function formParts(contentType, body) {
  const boundary = /boundary=("?)([^";]+)\1/.exec(contentType)?.[2];
  assert.ok(boundary, contentType);
  const parts = [];
  const delimiter = Buffer.from(`\r\n--${boundary}`);
  let at = body.indexOf(`--${boundary}`);
  while (at >= 0) {
    const start = at + boundary.length + 2;
    if (body.subarray(start, start + 2).toString() === '--') break;
    const end = body.indexOf(delimiter, start);
    const raw = body.subarray(start + 2, end);
    const split = raw.indexOf('\r\n\r\n');
    const headers = Object.fromEntries(
      raw
        .subarray(0, split)
        .toString()
        .split('\r\n')
        .map((l) => {
          const i = l.indexOf(':');
          return [l.slice(0, i).trim().toLowerCase(), l.slice(i + 1).trim()];
        }),
    );
    parts.push({ headers, content: raw.subarray(split + 4) });
    at = end >= 0 ? end + 2 : -1;
  }
  return parts;
}

// Every file below `dir`, with its content.
async function filesBelow(dir) {
  const out = [];
  for (const entry of await readdir(dir, { withFileTypes: true, recursive: true })) {
    if (!entry.isFile()) continue;
    const file = path.join(entry.parentPath ?? entry.path, entry.name);
    out.push({ file, content: await readFile(file) });
  }
  return out;
}

describe('security and support tabs', () => {
  const OLD = 'alt-passwort-1';
  const NEW = 'neu-passwort-2';
  const API_KEY = 'sk-fixture-7f3a9c2e5b1d4086';
  let session, server, page, problems, service;

  before(async () => {
    service = await startSupportService();
    session = await openSession(OLD, { VELMORAN_TEST_SUPPORT_URL: service.url, VELMORAN_TEST_SUPPORT_API_KEY: API_KEY });
    ({ server, page, problems } = session);
  });
  after(async () => {
    await session?.close();
    service?.server.close();
  });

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

  test('a ticket: an empty one is not sent; the service answers with its number, or fails with 500', async () => {
    const tab = await openTab(page, 'Support');
    const text = tab.getByRole('textbox', { name: 'Problembeschreibung' });
    // Every command reply the page receives from here on.
    const replies = [];
    page.on('response', (r) => {
      if (r.url().endsWith('/__velmoran/invoke')) replies.push(r.text().catch(() => ''));
    });
    await text.fill(' \n  ');
    await tab.getByRole('button', { name: 'Ticket senden' }).click();
    await notification(page, 'Bitte beschreiben Sie Ihr Problem.');
    assert.equal(service.received.length, 0);

    await text.fill('  Der Drucker druckt nicht.\nSeit gestern.  ');
    await tab.getByRole('button', { name: 'Ticket senden' }).click();
    await notification(page, 'Ticket erstellt');
    await page.locator('.mantine-Notification-root').filter({ hasText: 'Ticket #42 erstellt' }).waitFor();
    assert.equal(await text.inputValue(), '');

    assert.equal(service.received.length, 1);
    const sent = service.received[0];
    assert.equal(sent.method, 'POST');
    assert.equal(sent.url, '/tickets');
    assert.equal(sent.headers['x-api-key'], API_KEY);
    assert.match(sent.headers['content-type'], /^multipart\/form-data; boundary=/);
    const parts = formParts(sent.headers['content-type'], sent.body);
    assert.deepEqual(
      parts.map((p) => p.headers['content-disposition']),
      ['form-data; name="description"', 'form-data; name="zip"; filename="diagnostics.zip"'],
    );
    // The page sends the text trimmed.
    assert.equal(parts[0].content.toString(), 'Der Drucker druckt nicht.\nSeit gestern.');
    assert.equal(parts[1].headers['content-type'], 'application/zip');
    const zip = path.join(server.home, 'received-diagnostics.zip');
    await writeFile(zip, parts[1].content);
    assert.equal(execFileSync('unzip', ['-Z1', zip], { encoding: 'utf8' }).split('\n')[0], 'system_info.json');
    assert.ok(!execFileSync('unzip', ['-p', zip]).includes(API_KEY), 'the archive holds the key');

    await notificationsClosed(page);
    service.reply = { status: 500, body: 'Speicher voll' };
    await text.fill('Der Drucker druckt immer noch nicht.');
    const answered = page.waitForResponse(
      (r) => r.url().endsWith('/__velmoran/invoke') && r.request().postData()?.includes('"submit_support_ticket"'),
    );
    await tab.getByRole('button', { name: 'Ticket senden' }).click();
    await notification(page, 'Das Ticket konnte nicht erstellt werden. Bitte versuchen Sie es erneut.');
    assert.equal(await text.inputValue(), 'Der Drucker druckt immer noch nicht.');
    assert.equal(service.received.length, 2);
    assert.deepEqual(JSON.parse(await (await answered).text()), {
      ok: false,
      value: { type: 'SupportService', details: 'Ticket-Erstellung fehlgeschlagen: 500 Internal Server Error - Speicher voll' },
    });
    const texts = await Promise.all(replies);

    // The key reached the service and nothing else: not the page, not a log or any other file.
    assert.ok(!texts.some((r) => r.includes(API_KEY)), 'a reply to the page holds the key');
    assert.ok(!server.stderr().includes(API_KEY) && !server.stdout().includes(API_KEY));
    const files = await filesBelow(server.home);
    assert.ok(
      files.some((f) => f.content.includes('Support ticket created: #42')),
      'the log has the ticket',
    );
    assert.deepEqual(
      files.filter((f) => f.content.includes(API_KEY)).map((f) => f.file),
      [],
    );
    // Only the failures these flows caused on purpose reached the console.
    assert.deepEqual(
      problems.filter((p) => !/Password change failed:|status of 4\d\d|status of 5\d\d/.test(p)),
      [],
    );
  });
});

describe('updates tab', () => {
  const PASSWORD = 'aktualisieren-2024';
  const INSTALLED = 'the installed program\n';
  let session, server, page, problems, feed, fixtures, target, next, key;
  // The feed's answer to the next check; `held`, while set, stops the download
  // after its first half until it resolves.
  let answer = { status: 204 };
  let held = null;

  before(async () => {
    fixtures = await mkdtemp(path.join(os.tmpdir(), 'velmoran-feed-'));
    key = signingKey();
    next = await readFile(path.join(buildDir, 'velmoran-next'));
    // The file an installation replaces: the test server never replaces its own.
    target = path.join(fixtures, 'opt', 'velmoran');
    await mkdir(path.dirname(target));
    await writeFile(target, INSTALLED, { mode: 0o755 });
    feed = await startFeed(fixtures, async (req, res) => {
      if (req.url.startsWith('/update?')) {
        res.writeHead(answer.status, answer.body ? { 'Content-Type': 'application/json' } : {}).end(answer.body);
      } else if (req.url === '/velmoran-next') {
        res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': next.length });
        const half = Math.floor(next.length / 2);
        res.write(next.subarray(0, half));
        if (held) await held;
        res.end(next.subarray(half));
      } else {
        res.writeHead(404).end();
      }
    });
    session = await openSession(PASSWORD, { ...feed.env(key), VELMORAN_TEST_UPDATE_EXECUTABLE: target });
    ({ server, page, problems } = session);
  });
  after(async () => {
    await session?.close();
    await feed?.close();
    if (fixtures) await rm(fixtures, { recursive: true, force: true });
  });

  const shown = (text) => page.locator('.mantine-Notification-root').filter({ hasText: text }).first().waitFor();

  test('no newer release gives "Keine Updates"; a failing feed the check failure', async () => {
    const tab = await openTab(page, 'Updates');
    await tab.getByTestId('app-version').getByText('0.6.1', { exact: true }).waitFor();
    const check = tab.getByRole('button', { name: 'Auf Updates prüfen' });
    const sameVersion = release('0.6.1', { url: `${feed.origin}/velmoran-next`, signature: key.sign(next) });
    for (const a of [{ status: 204 }, { status: 200, body: sameVersion }]) {
      answer = a;
      await check.click();
      await shown('Keine Updates');
      await shown('Sie verwenden bereits die neueste Version.');
      await notificationsClosed(page);
    }
    assert.equal(feed.seen.at(-1).url, '/update?version=0.6.1&target=linux&arch=x86_64');
    answer = { status: 500 };
    await check.click();
    await shown('Überprüfung auf Updates fehlgeschlagen.');
    await notificationsClosed(page);
    assert.equal(await tab.getByRole('alert').count(), 0);
  });

  test('a newer release: its notes, a refused signature, then the progress, "Update installiert" and the restart', async () => {
    const tab = await openTab(page, 'Updates');
    const check = tab.getByRole('button', { name: 'Auf Updates prüfen' });
    const offer = (signature) => ({
      status: 200,
      body: release('0.6.2', { notes: 'Neue Version\nmit Korrekturen', url: `${feed.origin}/velmoran-next`, signature }),
    });
    const alert = tab.getByRole('alert').filter({ hasText: 'Update verfügbar: Version 0.6.2' });
    const install = alert.getByRole('button', { name: 'Jetzt installieren' });

    answer = offer(signingKey().sign(next));
    await check.click();
    await shown('Update verfügbar');
    await shown('Version 0.6.2 ist verfügbar!');
    assert.equal(await alert.getByTestId('release-notes').innerText(), 'Neue Version\nmit Korrekturen');
    await notificationsClosed(page);
    await install.click();
    await shown('Installation des Updates fehlgeschlagen.');
    assert.equal(await readFile(target, 'utf8'), INSTALLED);
    await install.waitFor(); // the section has left its installing state
    assert.equal(await install.isEnabled(), true);
    assert.equal(await alert.getByText('Herunterladen:', { exact: false }).count(), 0);
    await notificationsClosed(page);

    answer = offer(key.sign(next));
    await check.click();
    await shown('Version 0.6.2 ist verfügbar!');
    await notificationsClosed(page);
    let resume;
    held = new Promise((resolve) => (resume = resolve));
    await install.click();
    await alert.getByText('Herunterladen: 50%', { exact: true }).waitFor();
    const busy = alert.getByRole('button', { name: 'Update wird installiert...' });
    assert.equal(await busy.isDisabled(), true);
    assert.equal(await readFile(target, 'utf8'), INSTALLED);
    resume();
    await shown('Update installiert');
    await shown('Die Anwendung wird neu gestartet...');
    // Only the failures this flow caused reached the console (the restart ends the page's host).
    assert.deepEqual(
      problems.filter((p) => !/Update check failed:|Update installation failed:/.test(p)),
      [],
    );
    await alert.getByText('Herunterladen: 100%', { exact: true }).waitFor();
    assert.deepEqual(await readFile(target), next);
    assert.equal(feed.seen.at(-1).url, '/velmoran-next');
    assert.equal(feed.seen.at(-1).accept, 'application/octet-stream');
    assert.equal((await stat(target)).mode & 0o777, 0o755);

    // The page asks for the restart: the server takes its exit path (with the exit
    // backup) and starts again; the section stays as it is.
    await until(() => (server.stdout().match(/velmoran-testserver listening/g)?.length >= 2 ? true : undefined), {
      timeout: 60000,
      what: 'the restarted test server',
    });
    const backups = await readdir(path.join(server.home, 'Documents', 'Velmoran', 'Backups'));
    assert.ok(
      backups.some((f) => /^velmoran-backup-.*\.zip$/.test(f)),
      backups.join(', '),
    );
    assert.equal(await busy.isDisabled(), true);
    await alert.getByText('Herunterladen: 100%', { exact: true }).waitFor();
  });
});
