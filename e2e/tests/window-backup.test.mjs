// A backup made on the settings page of the real program (WebKitWebDriver under
// the test run's X server): the archive lands in the home's backup folder.
import assert from 'node:assert/strict';
import { readdir } from 'node:fs/promises';
import path from 'node:path';
import { after, afterEach, before, describe, test } from 'node:test';

import { localIso, sessionLine } from '../lib/app.mjs';
import { until } from '../lib/env.mjs';
import { screenOnFailure } from '../lib/screen.mjs';
import { needsDisplay, openWindow } from '../lib/window.mjs';

const PASSWORD = 'fenster-backup-2024';

describe('backup in the real window', needsDisplay, () => {
  afterEach(screenOnFailure);
  let w;
  before(async () => {
    w = await openWindow();
  });
  after(() => w?.close());

  test('"Backup erstellen" writes an archive and lists it', async () => {
    const { session, home, element, byText, button, field } = w;
    await byText('Datenbank erstellen');
    await session.type(await field('Passwort'), PASSWORD);
    await session.type(await field('Passwort bestätigen'), PASSWORD);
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
    assert.match(size, /^\d+,\d KB$/);
  });

  test('its restore asks for the password the backup was made with, and names the invoice the backup lacks', async () => {
    const { session, element, byText, button, field, invoke, ok } = w;
    // After the backup an invoice goes out: the backup lacks it.
    const patientId = await ok('create_patient', {
      patient: { name: 'Nach Sicherung', geburtsdatum: '1970-01-02', strasse: 'Weg 1', plz: '10115', ort: 'Berlin' },
    });
    const today = localIso(new Date());
    const rechnungId = await ok('create_rechnung', { rechnung: { patientId, rechnungsdatum: today } });
    await ok('create_rechnungs_position', { position: await sessionLine(ok, rechnungId, patientId, today) });
    const nummer = await ok('send_rechnung', { id: rechnungId });
    // The dialog's button once the field holds the whole password and the button takes it:
    // a click before the page has taken the typed text lands on a disabled button.
    const typedAndReady = async (typed) => {
      await until(
        async () =>
          (await session.execute(
            `const input = document.querySelector('[role=dialog] input[type=password]');
             const button = [...document.querySelectorAll('[role=dialog] button')].filter((b) => b.textContent.trim() === 'Wiederherstellen').pop();
             return input?.value === arguments[0] && button && !button.disabled;`,
            [typed],
          ))
            ? true
            : undefined,
        { what: 'the typed password and an enabled restore button' },
      );
      return element(`(//button[.//*[normalize-space(text())='Wiederherstellen']])[last()]`, 'the dialog button');
    };
    // The refusal comes as a notice: it would wait behind the earlier ones in their pile.
    await until(
      async () =>
        (await session.findAll(`//*[contains(concat(' ', @class, ' '), ' mantine-Notification-root ')]`)).length === 0 ? true : undefined,
      { timeout: 120000, what: 'the earlier notices to close' },
    );
    await session.click(await element(`//tr[td[starts-with(normalize-space(text()), 'velmoran-backup-')]]//button`, 'the restore button'));
    await byText('Backup wiederherstellen');
    await session.type(await field('Passwort oder Wiederherstellungscode der Sicherung'), 'nicht-das-passwort');
    await session.click(await typedAndReady('nicht-das-passwort'));
    await byText(
      'Das Passwort öffnet diese Sicherung nicht. Bitte geben Sie das Passwort, das galt, als die Sicherung erstellt wurde, oder ihren Wiederherstellungscode ein. Es wurde nichts verändert.',
    );
    assert.deepEqual(await invoke('is_database_initialized'), { ok: true, value: true });

    const input = await field('Passwort oder Wiederherstellungscode der Sicherung');
    await session.clear(input);
    await session.type(input, PASSWORD);
    await session.click(await typedAndReady(PASSWORD));
    await byText('Backup wiederhergestellt');
    await byText('Datenbank entsperren');
    assert.deepEqual(await invoke('is_database_initialized'), { ok: true, value: false });

    // The unlock shows the numbers the backup lacks, in a dialog that stays until confirmed.
    await session.type(await field('Passwort'), PASSWORD);
    await session.click(await button('Entsperren'));
    await byText('Rechnungsnummern nach der Wiederherstellung');
    const listed = await until(
      async () => {
        const items = await session.execute(
          `return [...document.querySelectorAll('[role=dialog] ul[aria-label="Fehlende Rechnungsnummern"] li')].map((li) => li.textContent)`,
        );
        return items.length > 0 ? items : undefined;
      },
      { what: 'the listed invoice numbers' },
    );
    assert.deepEqual(listed, [nummer]);
    await session.click(await button('Verstanden'));
    await until(
      async () =>
        (await session.findAll(`//*[normalize-space(text())='Rechnungsnummern nach der Wiederherstellung']`)).length === 0
          ? true
          : undefined,
      { what: 'the dialog to close' },
    );
  });
});
