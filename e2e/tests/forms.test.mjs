// The forms in Chromium against the test server: every create, issue, cancel,
// backup and restore button sends its command once on a double click and on a double Enter;
// wrong entries keep their text and are named in German under the field.
import assert from 'node:assert/strict';
import { readdir } from 'node:fs/promises';
import { after, before, describe, test } from 'node:test';

import {
  DISCARD_QUESTION,
  dialog,
  escapeDiscarding,
  inDays,
  invokeOk,
  issuedDaysAgo,
  leaveTo,
  notification,
  notificationsClosed,
  pageTimerRan,
  recordCommands,
  sessionLine,
  settled,
  unlock,
} from '../lib/app.mjs';
import { startPageSession } from '../lib/chromium.mjs';
import { until } from '../lib/env.mjs';
import { FIELD_STATE, FORMS_PASSWORD, FORMS_PATIENT, NATIVE_CHECKS_OFF, SLIPS, WRONG_INPUTS } from '../lib/formCases.mjs';

describe('forms', () => {
  let session, server, page, sent, patientId;

  before(async () => {
    session = await startPageSession();
    ({ server, page } = session);
    await page.goto(server.origin + '/');
    await dialog(page).getByText('Datenbank erstellen').waitFor();
    await invokeOk(page, 'init_database', { password: FORMS_PASSWORD });
    patientId = await invokeOk(page, 'create_patient', { patient: FORMS_PATIENT });
    await page.reload();
    await page.getByText('Willkommen in Ihrer Praxisverwaltung').waitFor();
    sent = recordCommands(page);
  });

  after(() => session?.close());

  const go = async (hash) => {
    await page.evaluate((h) => (location.hash = h), hash);
    await settled(page);
  };
  // A label may carry a required mark after its text.
  const escaped = (t) => t.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
  const field = (label, scope = page) => scope.getByLabel(new RegExp(`^${escaped(label)}( \\*)?$`));
  const count = async (cmd, args) => (await invokeOk(page, cmd, args)).length;
  const issuedCount = async () => (await invokeOk(page, 'get_rechnungen')).filter((r) => r.status !== 'entwurf').length;
  const draftInvoice = async (rechnungsdatum) => {
    const rechnungId = await invokeOk(page, 'create_rechnung', { rechnung: { patientId, rechnungsdatum } });
    const ok = (cmd, args) => invokeOk(page, cmd, args);
    await ok('create_rechnungs_position', { position: await sessionLine(ok, rechnungId, patientId, rechnungsdatum) });
    return rechnungId;
  };

  // Each way of sending twice: a double click, or Enter twice in a field (or on the button).
  const twice = {
    // Both clicks in one task: the second comes before the page could draw its button busy.
    'double click': async (button) => {
      await button.waitFor();
      await button.evaluate((b) => {
        b.click();
        b.click();
      });
    },
    'double Enter': async (button, enterIn) => {
      const target = enterIn ?? button;
      await target.focus();
      await target.press('Enter');
      await page.keyboard.press('Enter'); // wherever the focus is now: the form may be gone already
    },
  };

  // One row per button: open its form, fill it, the button, where Enter is pressed,
  // the success notice, the command, and how to count its records.
  const CASES = [
    {
      button: 'Patient anlegen',
      command: 'create_patient',
      count: () => count('get_patients'),
      async open(n) {
        await go('#/patienten/neu');
        await page.getByText('Erfassen Sie einen neuen Patienten').waitFor();
        await field('Name').fill(`Paul Nummer ${n}`);
        await field('Geburtsdatum').fill('04.05.1990');
        await field('Straße').fill('Hauptstraße 1');
        await field('PLZ').fill('10115');
        await field('Ort').fill('Berlin');
        return { button: page.getByRole('button', { name: 'Patient anlegen' }), enterIn: field('Ort'), notice: 'Patient angelegt' };
      },
    },
    {
      button: 'Therapie anlegen',
      command: 'create_therapie',
      count: () => count('get_therapien'),
      async open() {
        await go(`#/patienten/${patientId}`);
        // The patient made before has a page of the same shape: act only once this one's shows.
        await page.getByRole('heading', { name: FORMS_PATIENT.name, exact: true }).waitFor();
        await page.getByRole('tab', { name: /^Therapien/ }).click();
        await page.getByRole('button', { name: 'Neue Therapie' }).first().click();
        const d = dialog(page);
        await field('Diagnose (ICD-10)', d).fill('F41.1');
        return {
          button: d.getByRole('button', { name: 'Therapie anlegen' }),
          enterIn: field('Diagnose (ICD-10)', d),
          notice: 'Therapie angelegt',
        };
      },
    },
    {
      button: 'Erstellen (Dokument)',
      command: 'create_dokument',
      count: () => count('get_dokumente'),
      async open(n) {
        await go(`#/dokumente/neu?patientId=${patientId}`);
        await field('Betreff').fill(`Befundbericht ${n}`);
        return { button: page.getByRole('button', { name: 'Erstellen' }), enterIn: field('Betreff'), notice: 'Dokument erstellt' };
      },
    },
    {
      button: 'Erstellen (Termin)',
      command: 'create_termin',
      count: async () => {
        const day = inDays(0);
        return count('get_termine_by_date_range', { startDate: day, endDate: day });
      },
      async open() {
        await go('#/kalender');
        await page.getByRole('button', { name: 'Neuer Termin' }).click();
        const d = dialog(page);
        await field('Patient / Therapie', d).click();
        await page.getByRole('option', { name: FORMS_PATIENT.name }).first().click();
        await field('GOÄ-Code', d).click();
        await page.getByRole('option', { name: /^870 - / }).click();
        return { button: d.getByRole('button', { name: 'Erstellen' }), enterIn: field('Dauer (Minuten)', d), notice: 'Termin erstellt' };
      },
    },
    {
      button: 'Ausstellen',
      command: 'send_rechnung',
      count: issuedCount,
      async open(n) {
        const id = await draftInvoice(inDays(0), n);
        await go(`#/rechnungen/${id}`);
        return { button: page.getByRole('button', { name: 'Ausstellen', exact: true }), notice: 'Rechnung ausgestellt' };
      },
    },
    {
      // A draft dated yesterday, issued with today's date: the question comes once, however often it is pressed.
      button: 'Ausstellen (mit heutigem Datum)',
      command: 'send_rechnung',
      count: issuedCount,
      only: 'double click',
      async open(n) {
        const id = await draftInvoice(inDays(-1), n);
        await go(`#/rechnungen/${id}`);
        return {
          button: page.getByRole('button', { name: 'Ausstellen', exact: true }),
          confirm: 'Mit heutigem Datum ausstellen',
          notice: 'Rechnung ausgestellt',
        };
      },
    },
    {
      button: 'Stornieren',
      command: 'change_rechnung_status',
      count: async () => (await invokeOk(page, 'get_rechnungen')).filter((r) => r.storniertRechnungId !== null).length,
      async open(n) {
        const id = await draftInvoice(inDays(0), n);
        const nummer = await invokeOk(page, 'send_rechnung', { id });
        await go(`#/rechnungen/${id}`);
        // The invoice shown before has the same menu: open it only on this one's page.
        await page.getByRole('heading', { name: nummer, exact: true }).waitFor();
        await notificationsClosed(page); // the last notice may cover the menu's button
        await page.getByRole('button', { name: 'Weitere Aktionen' }).click();
        await page.getByRole('menuitem', { name: /^Stornieren/ }).click();
        const d = dialog(page).filter({ hasText: 'Rechnung stornieren' });
        return { button: d.getByRole('button', { name: 'Stornieren', exact: true }), notice: 'Rechnung storniert' };
      },
    },
    {
      button: 'Backup erstellen',
      command: 'create_backup',
      count: async () => (await invokeOk(page, 'list_backups', {})).length,
      async open() {
        await page.waitForTimeout(1100); // a backup's file name carries its second
        await go('#/einstellungen');
        await page.getByRole('tab', { name: 'Backup' }).click();
        return { button: page.getByRole('button', { name: 'Backup erstellen' }), notice: 'Backup erstellt' };
      },
    },
    {
      // Last: a restore locks the page, which is unlocked again after each press.
      button: 'Wiederherstellen',
      command: 'restore_backup',
      // Each restore keeps a safety copy of the data it replaced.
      count: async () =>
        (await readdir(await invokeOk(page, 'get_default_backup_dir', {}))).filter((f) => f.startsWith('velmoran-prerestore-')).length,
      async open() {
        await page.waitForTimeout(1100); // a safety copy's file name carries its second
        await go('#/einstellungen');
        await page.getByRole('tab', { name: 'Backup' }).click();
        const row = page.getByRole('row').filter({ hasText: 'velmoran-backup-' }).first();
        await row.getByRole('button', { name: 'Wiederherstellen' }).click();
        const d = dialog(page).filter({ hasText: 'Backup wiederherstellen' });
        await field('Passwort oder Wiederherstellungscode der Sicherung', d).fill(FORMS_PASSWORD);
        return {
          button: d.getByRole('button', { name: 'Wiederherstellen' }),
          enterIn: field('Passwort oder Wiederherstellungscode der Sicherung', d),
          notice: 'Backup wiederhergestellt',
        };
      },
      async after() {
        await unlock(page, FORMS_PASSWORD);
        await notification(page, 'Datenbank entsperrt');
        await notificationsClosed(page);
      },
    },
  ];

  const run = async () => {
    let n = 0;
    const failures = [];
    for (const c of CASES) {
      for (const [how, press] of Object.entries(twice)) {
        // Enter twice in a form's field; a lone button has no field (and a quick answer frees it for a new press).
        if (how === 'double Enter' && c.button === 'Backup erstellen') continue;
        if (c.only && c.only !== how) continue;
        n += 1;
        const before = await c.count();
        const { button, enterIn, notice, confirm } = await c.open(n).catch(async (e) => {
          throw new Error(`${c.button} by ${how}: ${e.message} ${JSON.stringify(session.problems).slice(0, 1500)}`);
        });
        const from = sent.length;
        await press(button, enterIn);
        if (confirm) {
          const asked = page.getByRole('button', { name: confirm });
          await asked.first().waitFor();
          await settled(page);
          const questions = await asked.count();
          if (questions !== 1) failures.push(`${c.button} by ${how}: asked ${questions} times`);
          await asked.first().click();
        }
        await until(async () => (await c.count()) > before, { what: `${c.button} by ${how}` });
        // The answer is back; a second call would have left by now.
        if (notice) await notification(page, notice);
        else await page.waitForTimeout(500);
        await settled(page);
        // A second call would have been sent by now: the first one's answer came back.
        const calls = sent.slice(from).filter((cmd) => cmd === c.command).length;
        const added = (await c.count()) - before;
        if (calls !== 1 || added !== 1) failures.push(`${c.button} by ${how}: ${calls} calls, ${added} more records`);
        if (c.after) await c.after();
      }
    }
    return failures;
  };

  // A dialog closed by its answer (the new therapy's) keeps its form and the
  // focus while it fades out; the second Enter lands there.
  test('each create, issue, cancel, backup and restore button sends once, however often it is pressed', async () => {
    assert.deepEqual(await run(), []);
  });

  test('wrong entries keep their text and show the German message; nothing is sent', async () => {
    const failures = [];
    for (const f of WRONG_INPUTS) {
      if (f.route === 'patient') {
        await leaveTo(page, `#/patienten/${patientId}`);
        await page.getByRole('tab', { name: /^Therapien/ }).click();
        await page.getByRole('button', { name: 'Neue Therapie' }).first().click();
      } else await leaveTo(page, f.route);
      if (f.open) await page.getByRole('button', { name: f.open }).click();
      const scope = f.open || f.route === 'patient' ? dialog(page) : page.locator('body');
      await field(f.fields[0].label, scope).waitFor();
      for (const { label, typed } of f.fields) await field(label, scope).fill(typed);
      assert.equal(await page.evaluate(`(function () {${NATIVE_CHECKS_OFF}})()`), true, `${f.form}: a form leaves checks to the browser`);
      const from = sent.length;
      await scope.getByRole('button', { name: f.submit, exact: true }).click();
      await settled(page);
      for (const { kind, label, typed, message } of f.fields) {
        const state = await page.evaluate(`(function () {${FIELD_STATE}})(${JSON.stringify(label)})`);
        const want = { value: typed, message, invalid: 'true' };
        if (JSON.stringify(state) !== JSON.stringify(want))
          failures.push(`${f.form}, ${kind} "${label}": ${JSON.stringify(state)} instead of ${JSON.stringify(want)}`);
      }
      if (sent.slice(from).includes(f.command)) failures.push(`${f.form}: ${f.command} was sent`);
      await escapeDiscarding(page);
    }
    await leaveTo(page, '#/');
    assert.deepEqual(failures, [], JSON.stringify(session.problems));
  });

  test('a search key and a documentation beyond their limits are named at the field and not sent', async () => {
    await go('#/patienten');
    const search = page.getByPlaceholder('Patienten suchen (Name, Ort...)');
    await search.fill('x'.repeat(101));
    await page.getByText('Zu lang: höchstens 100 Zeichen (eingegeben: 101)').waitFor();
    const from = sent.length;
    await pageTimerRan(page, 300);
    assert.ok(!sent.slice(from).includes('search_patients'));
    // The list stays whole; at the limit the key is searched for again.
    await page.getByText(FORMS_PATIENT.name).first().waitFor();
    await search.fill('x'.repeat(100));
    await pageTimerRan(page, 300);
    assert.equal(await page.getByText('Zu lang:').count(), 0);
    assert.ok(sent.slice(from).includes('search_patients'));
    await search.fill('');

    const [therapie] = await invokeOk(page, 'get_therapien_by_patient', { patientId });
    const terminId = await invokeOk(page, 'create_termin', { termin: { datum: '2024-05-10', uhrzeit: '09:00', dauer: 50 } });
    const sitzungId = await invokeOk(page, 'create_sitzung', { sitzung: { terminId, therapieId: therapie.id, goaCode: '870' } });
    await go(`#/sitzungen/${sitzungId}/dokumentation`);
    const editor = page.getByRole('textbox', { name: /^Sitzungsverlauf/ });
    await editor.fill('x'.repeat(200001));
    await page.getByText('Zeichen: 200001').waitFor();
    const before = sent.length;
    await page.getByRole('button', { name: 'Speichern' }).click();
    await page.getByText('Zu lang: höchstens 200.000 Zeichen (eingegeben: 200.001)').waitFor();
    assert.ok(!sent.slice(before).includes('update_sitzung'));
    assert.equal((await invokeOk(page, 'get_sitzung', { id: sitzungId })).dokumentation, null);
    await page.getByText('Zeichen: 200001').waitFor(); // the text stays
    await leaveTo(page, '#/');
  });

  // Each slip on each form with typed input asks before the input goes; "Weiter bearbeiten",
  // the default, keeps it where it was. A reload asks through the browser's own question.
  test('a slip asks before typed input goes, and "Weiter bearbeiten" keeps it', async () => {
    const { id: rechnungId } = await issuedDaysAgo(page, server, 60, patientId);
    // A draft with a session of the patient's not on it yet, and a letter.
    const draftId = await invokeOk(page, 'create_rechnung', { rechnung: { patientId, rechnungsdatum: inDays(0) } });
    const [therapie] = await invokeOk(page, 'get_therapien_by_patient', { patientId });
    const terminId = await invokeOk(page, 'create_termin', { termin: { datum: inDays(-1), uhrzeit: '11:00' } });
    await invokeOk(page, 'create_sitzung', { sitzung: { terminId, therapieId: therapie.id, goaCode: '870' } });
    const dokumentId = await invokeOk(page, 'create_dokument', {
      dokument: { patientId, betreff: 'Befundbericht', datum: inDays(0), status: 'entwurf' },
    });
    const ids = { patientId, rechnungId, draftId, dokumentId };
    const route = (r) => r.replace(/:(\w+)/g, (_, k) => String(ids[k]));
    const question = page.getByRole('dialog', { name: DISCARD_QUESTION });
    const typed = 'Bitte nicht verlieren';
    const slip = {
      Escape: () => page.keyboard.press('Escape'),
      Abbrechen: () => page.getByRole('button', { name: 'Abbrechen', exact: true }).first().click(),
      'Abbrechen (unten)': () => page.getByRole('button', { name: 'Abbrechen', exact: true }).last().click(),
      // Beside the dialog: on its overlay, at the window's left edge.
      'click beside': () => page.mouse.click(4, 300),
      sidebar: () => page.getByRole('link', { name: 'Dashboard' }).click(),
      Back: () => page.evaluate(() => history.back()),
    };
    // Slips that keep the input without a question: the letter stays as typed for the patient chosen.
    const keeping = {
      'Patient ändern': async () => {
        await page.getByRole('button', { name: 'Patient ändern', exact: true }).click();
        await page.getByTestId('patient-choice').first().click();
      },
    };
    const failures = [];
    for (const c of SLIPS) {
      await leaveTo(page, '#/');
      if (c.route) await go(route(c.route));
      for (const step of c.via ?? []) {
        if (step.link) await page.getByRole('link', { name: step.link, exact: true }).click();
        if (step.button) await page.getByRole('button', { name: step.button, exact: true }).first().click();
        if (step.choice) await page.getByTestId(step.choice).first().click();
      }
      if (c.tab) await page.getByRole('tab', { name: c.tab }).click();
      if (c.open) await page.getByRole('button', { name: c.open, exact: true }).click();
      if (c.edit) await page.getByRole('button', { name: c.edit, exact: true }).click();
      const input = field(c.field).first();
      const typedHere = c.typed ?? typed;
      await input.fill(typedHere);
      const at = await page.evaluate(() => location.hash);
      for (const how of c.slips) {
        if (how === 'reload') {
          // The browser asks; staying keeps the page, its input and its address.
          const asked = page.waitForEvent('dialog');
          await page.evaluate(() => setTimeout(() => location.reload()));
          const d = await asked;
          if (d.type() !== 'beforeunload') failures.push(`${c.form}, reload: a ${d.type()} dialog`);
          await d.dismiss();
        } else if (keeping[how]) {
          await keeping[how]();
        } else {
          await slip[how]();
          await question.waitFor().catch((e) => {
            throw new Error(`${c.form}, ${how}: no question (${e.message})`);
          });
          const focused = await page.evaluate(() => document.activeElement?.textContent);
          if (focused !== 'Weiter bearbeiten') failures.push(`${c.form}, ${how}: the focus is on ${focused}`);
          await page.keyboard.press('Enter');
          await question.waitFor({ state: 'detached' });
        }
        await settled(page);
        const value = await input.inputValue().catch(() => null);
        const where = await page.evaluate(() => location.hash);
        if (value !== (c.back ?? typedHere) || where !== at) failures.push(`${c.form}, ${how}: ${JSON.stringify(value)} at ${where}`);
      }
    }
    // "Verwerfen" lets the slip go on, without the input.
    await slip.sidebar();
    await question.getByRole('button', { name: 'Verwerfen' }).click();
    await page.getByText('Willkommen in Ihrer Praxisverwaltung').waitFor();
    assert.deepEqual(failures, []);
  });
});
