// The calendar in Chromium against the test server: a new user's week, blockers,
// cancellations, the grid's geometry and working hours, the month view, moving
// by drag and drop (but not a billed one), and a failed session leaving no appointment behind.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { dialog, invokeOk, localIso, notification, notificationsClosed } from '../lib/app.mjs';
import { startPageSession } from '../lib/chromium.mjs';
import { artifactsDir } from '../lib/env.mjs';

const PASSWORD = 'kalender-2024';
const PRAXIS = {
  praxisname: 'Praxis am See',
  inhaber: 'Dr. Sabine Kern',
  strasse: 'Seeweg 2',
  plz: '20095',
  ort: 'Hamburg',
  defaultSteigerungsfaktor: 2.3,
  zahlungsfristTage: 14,
  mahnfristTage: 14,
  mahngebuehr1: 0,
  mahngebuehr2: 5,
  mahngebuehr3: 10,
  arbeitszeitStart: '07:30',
  arbeitszeitEnde: '16:00',
};

// Local days, as the page shows and sends them.
const iso = localIso;
const german = (d) => iso(d).split('-').reverse().join('.');
const plusDays = (d, n) => new Date(d.getFullYear(), d.getMonth(), d.getDate() + n);
const monday = (d) => plusDays(d, -((d.getDay() + 6) % 7));
const monthName = (d) => d.toLocaleDateString('de-DE', { month: 'long' });

describe('calendar', () => {
  let session, server, problems, page, therapieId, annaId;
  const today = new Date();
  const thisMonday = monday(today);
  const nextMonday = plusDays(thisMonday, 7);
  const shot = async (name) => {
    await page.waitForTimeout(300); // transitions, for the picture only
    await page.screenshot({ path: path.join(artifactsDir, `${name}.png`) });
  };
  const ok = (cmd, args) => invokeOk(page, cmd, args);
  const treatment = async (datum, uhrzeit, dauer = 50, notiz) => {
    const terminId = await ok('create_termin', { termin: { datum, uhrzeit, dauer, notiz } });
    await ok('create_sitzung', { sitzung: { terminId, therapieId, goaCode: '870' } });
    return terminId;
  };
  const termineOn = (day) => ok('get_termine_by_date_range', { startDate: iso(day), endDate: iso(day) });
  const block = (id) => page.locator(`[data-testid=termin-block][data-termin="${id}"]`);
  const column = (day) => page.locator(`.kal-day[data-day="${iso(day)}"]`);
  const cell = (day, hour) => column(day).locator(`.kal-cell[data-hour="${hour}"]`);
  const subtitle = () => page.getByTestId('kalender-untertitel');
  const showWeekOf = async (day) => {
    if (await dialog(page).count()) {
      await page.keyboard.press('Escape');
      await dialog(page).waitFor({ state: 'detached' });
    }
    // The week's buttons lie beneath the notifications.
    await notificationsClosed(page);
    await page.getByRole('button', { name: 'Heute' }).click();
    const steps = Math.round((monday(day) - thisMonday) / (7 * 86400000));
    for (let i = 0; i < Math.abs(steps); i++) await page.getByRole('button', { name: steps > 0 ? 'Weiter' : 'Zurück' }).click();
    await column(day).waitFor();
  };
  // Records made through the host directly: a reload forgets what the page had read.
  const reload = async () => {
    await page.reload();
    await page.getByTestId('week-view').waitFor();
  };
  const fillTime = (d, text) => d.getByLabel('Uhrzeit').fill(text);
  const chooseOption = async (label, option) => {
    await dialog(page).getByRole('combobox', { name: label }).click();
    await page.getByRole('option', { name: option }).click();
  };

  before(async () => {
    session = await startPageSession();
    ({ server, problems, page } = session);
    await mkdir(artifactsDir, { recursive: true });
    await page.goto(server.origin + '/');
    await dialog(page).getByText('Datenbank erstellen').waitFor();
    await ok('init_database', { password: PASSWORD });
    annaId = await ok('create_patient', {
      patient: { name: 'Anna Berg', geburtsdatum: '1980-04-01', strasse: 'Hauptstr. 1', plz: '12345', ort: 'Berlin' },
    });
    therapieId = (await ok('get_therapien_by_patient', { patientId: annaId }))[0].id;
    await ok('save_praxis_stammdaten', { stammdaten: PRAXIS });
    await page.reload();
    await page.getByText(`Willkommen in ${PRAXIS.praxisname}`).waitFor();
  });

  after(() => session?.close());

  test("a new user's week: a treatment appointment yesterday and a grey, dashed blocker", async () => {
    await page.getByRole('link', { name: 'Kalender' }).click();
    const sunday = plusDays(thisMonday, 6);
    await subtitle()
      .getByText(`${thisMonday.getDate()}. ${monthName(thisMonday)} - ${sunday.getDate()}. ${monthName(sunday)} ${sunday.getFullYear()}`)
      .waitFor();
    // Scrolled to the working hours' start hour.
    assert.equal(await page.locator('.kal-scroll').evaluate((el) => el.scrollTop), 7 * 60);
    assert.equal(await cell(thisMonday, 6).getAttribute('data-outside'), 'true');
    assert.equal(await cell(thisMonday, 7).getAttribute('data-outside'), null);
    assert.equal(await cell(thisMonday, 15).getAttribute('data-outside'), null);
    assert.equal(await cell(thisMonday, 16).getAttribute('data-outside'), 'true');

    const yesterday = plusDays(today, -1);
    await page.getByRole('button', { name: 'Neuer Termin', exact: true }).click();
    const d = dialog(page);
    await d.getByText('Neuer Termin').first().waitFor();
    assert.equal(await d.getByLabel('Datum').inputValue(), german(today));
    assert.equal(await d.getByLabel('Uhrzeit').inputValue(), '09:00');
    assert.equal(await d.getByLabel('Dauer (Minuten)').inputValue(), '50');
    // Without a therapy the form refuses itself at "Patient / Therapie", in German.
    await d.getByRole('button', { name: 'Erstellen' }).click();
    await d.getByText('Bitte eine Therapie auswählen').waitFor();
    await d.getByLabel('Datum').fill(german(yesterday));
    await d.getByLabel('Datum').press('Tab');
    await chooseOption('Patient / Therapie', 'Anna Berg');
    await chooseOption('GOÄ-Code', /^870 - /);
    await d.getByRole('button', { name: 'Erstellen' }).click();
    await notification(page, 'Termin erstellt');
    await page.getByText('Der neue Termin mit Sitzung wurde erfolgreich angelegt.').waitFor();
    const [created] = await termineOn(yesterday);
    assert.deepEqual([created.uhrzeit, created.dauer], ['09:00', 50]);
    const sitzungen = await ok('get_sitzungen', {});
    assert.deepEqual(
      sitzungen.map((s) => [s.terminId, s.goaCode, s.datum]),
      [[created.id, '870', iso(yesterday)]],
    );

    await showWeekOf(yesterday);
    await block(created.id).waitFor();
    assert.equal(await block(created.id).getAttribute('data-color'), 'teal');
    await block(created.id).getByText('Anna Berg').waitFor();

    await page.getByRole('button', { name: 'Neuer Termin', exact: true }).click();
    await d.getByRole('switch', { name: 'Als Blocker erstellen' }).click();
    assert.equal(await d.getByRole('combobox', { name: 'Patient / Therapie' }).count(), 0);
    await fillTime(d, '12:00');
    await d.getByLabel('Dauer (Minuten)').fill('30');
    await d.getByLabel('Bezeichnung').fill('Mittagspause');
    await d.getByRole('button', { name: 'Erstellen' }).click();
    await notification(page, 'Blocker erstellt');
    const blocker = (await termineOn(today)).find((t) => t.notiz === 'Mittagspause');
    await showWeekOf(today);
    await block(blocker.id).waitFor();
    assert.equal(await block(blocker.id).getAttribute('data-color'), 'gray');
    assert.equal(await block(blocker.id).evaluate((el) => getComputedStyle(el).borderTopStyle), 'dashed');
    await block(blocker.id).getByText('Mittagspause').waitFor();
    await shot('kalender-woche');
  });

  test('cancelling: a future appointment turns red and struck, and back; a past one is refused', async () => {
    const wednesday = plusDays(nextMonday, 2);
    const id = await treatment(iso(wednesday), '10:00');
    await reload();
    await showWeekOf(wednesday);
    await block(id).click();
    const d = dialog(page);
    await d.getByText('Termin bearbeiten').waitFor();
    await d.getByText('Anna Berg').waitFor();
    await d.getByRole('button', { name: 'Absagen' }).click();
    await d.getByRole('combobox', { name: 'Art der Absage' }).click();
    await page.getByRole('option', { name: 'Kurzfristig (< 24h vorher)' }).click();
    await d.getByLabel('Grund (optional)').fill('Krank');
    await d.getByRole('button', { name: 'Termin absagen' }).click();
    await notification(page, 'Termin abgesagt');
    await page.waitForFunction((sel) => document.querySelector(sel)?.getAttribute('data-color') === 'red', `[data-termin="${id}"]`);
    assert.equal(await block(id).evaluate((el) => getComputedStyle(el).textDecorationLine), 'line-through');
    // The closing dialog's overlay would take the pointer, and the scrolling Playwright then
    // tries hides the tooltip again. A fresh pointer entry: the pointer may already rest where
    // the closed dialog's button was.
    await d.waitFor({ state: 'detached' });
    await page.mouse.move(0, 0);
    await block(id).hover();
    await page.getByRole('tooltip').getByText('Abgesagt: Krank').waitFor();
    await shot('kalender-abgesagt');

    await block(id).click();
    await d.getByText('Termin wurde abgesagt').waitFor();
    await d.getByText('Kurzfristig', { exact: true }).waitFor();
    await d.getByRole('button', { name: 'Absage aufheben' }).click();
    await notification(page, 'Absage aufgehoben');
    await page.waitForFunction((sel) => document.querySelector(sel)?.getAttribute('data-color') === 'teal', `[data-termin="${id}"]`);

    const past = await treatment(iso(plusDays(today, -8)), '08:00');
    await reload();
    await showWeekOf(plusDays(today, -8));
    await block(past).click();
    await d.getByRole('button', { name: 'Absagen' }).click();
    await d.getByRole('button', { name: 'Termin absagen' }).click();
    await page.getByText('Vergangene Termine können nicht abgesagt werden').waitFor(); // the host's reason
    await d.getByRole('button', { name: 'Termin absagen' }).waitFor(); // the dialog stays open on its face
    await page.keyboard.press('Escape');
    await d.waitFor({ state: 'hidden' });
  });

  test('geometry: blocks by the minute, the shortest 20 pixels; a month day with five appointments', async () => {
    const thursday = plusDays(nextMonday, 3);
    const long = await treatment(iso(thursday), '09:15', 50);
    const short = await treatment(iso(thursday), '13:00', 10);
    await reload();
    await showWeekOf(thursday);
    const top = (await column(thursday).boundingBox()).y;
    const a = await block(long).boundingBox();
    const b = await block(short).boundingBox();
    assert.deepEqual([Math.round(a.y - top), Math.round(a.height)], [555, 50]);
    assert.deepEqual([Math.round(b.y - top), Math.round(b.height)], [780, 20]);

    // A day of this month outside this and the next week.
    let busy = new Date(today.getFullYear(), today.getMonth(), 1);
    while (busy >= thisMonday && busy < plusDays(thisMonday, 14)) busy = plusDays(busy, 1);
    for (const time of ['15:00', '08:00', '11:30', '09:00', '17:00']) await treatment(iso(busy), time, 50);
    await reload();
    await page.getByRole('button', { name: 'Heute' }).click();
    await page.getByText('Monat', { exact: true }).click();
    await subtitle()
      .getByText(`${monthName(today)} ${today.getFullYear()}`)
      .waitFor();
    const day = page.locator(`.kal-month-cell[data-day="${iso(busy)}"]`);
    await day.getByText('+2 mehr').waitFor();
    // Each pill says when and who.
    assert.deepEqual(await day.getByTestId('termin-pill').allTextContents(), ['08:00 Anna Berg', '09:00 Anna Berg', '11:30 Anna Berg']);
    await shot('kalender-monat');
    await day.getByText('+2 mehr').click();
    await column(busy).waitFor();
    assert.equal(await page.getByTestId('week-view').count(), 1);
  });

  test('dragging a 09:30 block onto Friday 14:00 moves it there', async () => {
    const tuesday = plusDays(nextMonday, 1);
    const friday = plusDays(nextMonday, 4);
    const id = await treatment(iso(tuesday), '09:30', 45, 'Verschiebbar');
    await reload();
    await showWeekOf(tuesday);
    await block(id).dragTo(cell(friday, 14));
    await notification(page, 'Termin verschoben');
    await page.getByText(`Der Termin wurde auf ${iso(friday).split('-').reverse().join('.')} um 14:00 verschoben.`).waitFor();
    const moved = await ok('get_termin', { id });
    assert.deepEqual([moved.datum, moved.uhrzeit, moved.dauer, moved.notiz], [iso(friday), '14:00', 45, 'Verschiebbar']);
    await column(friday).locator(`[data-termin="${id}"]`).waitFor();
  });

  test('an appointment an issued invoice bills does not move: the drop says why, and it stays', async () => {
    const tuesday = plusDays(thisMonday, -6);
    const thursday = plusDays(thisMonday, -4);
    const id = await treatment(iso(tuesday), '10:00', 50);
    const sitzung = (await ok('get_sitzungen', {})).find((s) => s.terminId === id);
    const rechnungId = await ok('create_rechnung', { rechnung: { patientId: annaId, rechnungsdatum: iso(today) } });
    const line = { beschreibung: '870 - Einzeltherapie', einzelbetrag: 43.72, steigerungsfaktor: 2.3, betrag: 100.55 };
    await ok('create_rechnungs_position', { position: { rechnungId, sitzungId: sitzung.id, ...line } });
    const nummer = await ok('send_rechnung', { id: rechnungId });
    await reload();
    await showWeekOf(tuesday);
    await block(id).dragTo(cell(thursday, 14));
    await notification(page, 'Termin nicht verschoben');
    await page.getByText(`Diese Sitzung ist Teil der ausgestellten Rechnung ${nummer}. Bitte zuerst die Rechnung stornieren.`).waitFor();
    const stayed = await ok('get_termin', { id });
    assert.deepEqual([stayed.datum, stayed.uhrzeit], [iso(tuesday), '10:00']);
    await column(tuesday).locator(`[data-termin="${id}"]`).waitFor();
    assert.equal(await column(thursday).locator(`[data-termin="${id}"]`).count(), 0);
  });

  test('a session that cannot be created leaves no appointment behind', async () => {
    const saturday = plusDays(nextMonday, 5);
    await showWeekOf(saturday);
    const failSession = async (route) => {
      if (!/"create_sitzung"/.test(route.request().postData() ?? '')) return route.fallback();
      await route.fulfill({
        contentType: 'application/json',
        body: JSON.stringify({ ok: false, value: { type: 'Sql', details: 'disk I/O error' } }),
      });
    };
    await page.route('**/__velmoran/invoke', failSession);
    await cell(saturday, 11).click();
    const d = dialog(page);
    assert.equal(await d.getByLabel('Datum').inputValue(), german(saturday));
    assert.equal(await d.getByLabel('Uhrzeit').inputValue(), '11:00');
    await chooseOption('Patient / Therapie', 'Anna Berg');
    await chooseOption('GOÄ-Code', /^870 - /);
    await d.getByRole('button', { name: 'Erstellen' }).click();
    await page.getByText('Der Termin konnte nicht gespeichert werden.').waitFor();
    assert.deepEqual(await termineOn(saturday), []);
    await page.unroute('**/__velmoran/invoke', failSession);

    // The input stayed: the second try creates exactly one appointment with its session.
    await d.getByRole('button', { name: 'Erstellen' }).click();
    await notification(page, 'Termin erstellt');
    const [created, ...rest] = await termineOn(saturday);
    assert.deepEqual(rest, []);
    assert.ok((await ok('get_sitzungen', {})).some((s) => s.terminId === created.id));
    await block(created.id).waitFor();
  });

  test("a patient's two therapies read apart where one is chosen; times are read short", async () => {
    // A new patient brings her first therapy; a real one since 2017 is added beside it.
    const evaId = await ok('create_patient', {
      patient: { name: 'Eva Kahl', geburtsdatum: '1975-02-03', strasse: 'Ring 4', plz: '20095', ort: 'Hamburg' },
    });
    const realId = await ok('create_therapie', {
      therapie: { patientId: evaId, startDatum: '2017-03-01', status: 'laufend', diagnoseIcd10: 'F33.1' },
    });
    const [first] = (await ok('get_therapien_by_patient', { patientId: evaId })).filter((t) => t.id !== realId);
    await reload();
    // Thursday of last week, which the failed read further down does not show, at an evening hour.
    const thursday = plusDays(thisMonday, -4);
    await showWeekOf(thursday);
    const before = await termineOn(thursday);
    await cell(thursday, 20).click();
    const d = dialog(page);
    await d.getByRole('combobox', { name: 'Patient / Therapie' }).click();
    const eva = page.getByRole('option', { name: /^Eva Kahl/ });
    // One patient's therapies by their start.
    assert.deepEqual(await eva.allTextContents(), [
      'Eva Kahl – F33.1, seit 01.03.2017',
      `Eva Kahl – ohne Diagnose, seit ${first.startDatum.split('-').reverse().join('.')}`,
    ]);
    // A patient with one therapy is named alone.
    assert.deepEqual(await page.getByRole('option', { name: /^Anna Berg/ }).allTextContents(), ['Anna Berg']);
    await shot('kalender-therapiewahl');
    await page.getByRole('option', { name: 'Eva Kahl – F33.1, seit 01.03.2017' }).click();
    await chooseOption('GOÄ-Code', /^870 - /);

    // Each short form reads as the date fields' do, and shows in full once the field is left.
    for (const [typed, shown] of [
      ['930', '09:30'],
      ['0930', '09:30'],
      ['9.30', '09:30'],
      ['9', '09:00'],
      ['1415', '14:15'],
    ]) {
      await fillTime(d, typed);
      await d.getByLabel('Uhrzeit').press('Tab');
      assert.equal(await d.getByLabel('Uhrzeit').inputValue(), shown, typed);
    }
    // A time that is none keeps its text and is named; nothing is sent.
    await fillTime(d, '960');
    await d.getByRole('button', { name: 'Erstellen' }).click();
    await d.getByText('Ungültige Uhrzeit (HH:MM)').waitFor();
    await shot('kalender-uhrzeit-falsch');
    assert.equal(await d.getByLabel('Uhrzeit').inputValue(), '960');
    assert.deepEqual(await termineOn(thursday), before);

    await fillTime(d, '1030');
    await d.getByRole('button', { name: 'Erstellen' }).click();
    await notification(page, 'Termin erstellt');
    const [created, ...more] = (await termineOn(thursday)).filter((t) => !before.some((b) => b.id === t.id));
    assert.deepEqual([created.uhrzeit, more], ['10:30', []]);
    const sitzung = (await ok('get_sitzungen', {})).find((s) => s.terminId === created.id);
    assert.equal(sitzung.therapieId, realId);
    await block(created.id).getByText('Eva Kahl').waitFor();
  });

  test('a failed read shows the error and tries again, never an empty week', async () => {
    const failRange = async (route) => {
      if (!/"get_termine_by_date_range"/.test(route.request().postData() ?? '')) return route.fallback();
      await route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: false, value: { type: 'DatabaseLockFailed' } }) });
    };
    await page.route('**/__velmoran/invoke', failRange);
    await notificationsClosed(page);
    await page.getByRole('button', { name: 'Heute' }).click();
    await page.getByText('Woche', { exact: true }).click();
    await page.getByRole('button', { name: 'Weiter' }).click();
    await page.getByRole('button', { name: 'Weiter' }).click();
    await page.getByText('Die Datenbank ist gesperrt. Bitte versuchen Sie es erneut.').waitFor();
    assert.equal(await page.getByTestId('week-view').count(), 0);
    await page.unroute('**/__velmoran/invoke', failRange);
    await page.getByRole('button', { name: 'Erneut versuchen' }).click();
    await page.getByTestId('week-view').waitFor();
    assert.deepEqual(
      problems.filter((p) => !/Failed to load resource|create_sitzung|DatabaseLockFailed/.test(p)),
      [],
    );
  });
});
