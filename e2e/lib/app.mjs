// Helpers for flows through the page: the commands it sends, and the database dialog.
import assert from 'node:assert/strict';

// A local day as the page records it (yyyy-mm-dd), and the local day `n` days from today
// (counted in calendar days, so a change to or from summer time moves no date).
export const localIso = (d) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
export const inDays = (n) => {
  const d = new Date();
  d.setDate(d.getDate() + n);
  return localIso(d);
};

export const RECOVERY_CODE = /^[A-HJ-NP-Z2-9]{4}(-[A-HJ-NP-Z2-9]{4}){3}$/;

// Records the name of every command the page sends to the test server.
export function recordCommands(page) {
  const sent = [];
  page.on('request', (r) => {
    if (!r.url().endsWith('/__velmoran/invoke')) return;
    try {
      sent.push(JSON.parse(r.postData() ?? '{}').cmd);
    } catch {
      /* not a command */
    }
  });
  return sent;
}

export function invoke(page, cmd, args = {}) {
  return page.evaluate(
    ([c, a]) =>
      window.__velmoranPage.invokeCommand(c, a).then(
        (value) => ({ ok: true, value }),
        (value) => ({ ok: false, value }),
      ),
    [cmd, args],
  );
}

// The command's value; the flow fails when it was refused.
export async function invokeOk(page, cmd, args = {}) {
  const r = await invoke(page, cmd, args);
  assert.ok(r.ok, `${cmd}: ${JSON.stringify(r.value)}`);
  return r.value;
}

export const dialog = (page) => page.getByRole('dialog');

// GOÄ 870 (750 points) at the factors the flows bill: 43,72 € simple, 100,55 € at 2,3.
const FEE_870 = new Map([
  [1, 43.72],
  [2.3, 100.55],
]);

// A held session of the patient (GOÄ 870, the day before `datum`) and the line that bills it
// at `faktor`: a line bills a session at its code's fee. `ok(cmd, args)` runs a command.
export async function sessionLine(ok, rechnungId, patientId, datum, faktor = 2.3) {
  const [therapie] = await ok('get_therapien_by_patient', { patientId });
  const day = new Date(`${datum}T12:00:00`);
  day.setDate(day.getDate() - 1);
  const terminId = await ok('create_termin', { termin: { datum: localIso(day), uhrzeit: '10:00' } });
  const sitzungId = await ok('create_sitzung', { sitzung: { terminId, therapieId: therapie.id, goaCode: '870' } });
  return {
    rechnungId,
    sitzungId,
    beschreibung: '870 - Einzeltherapie',
    einzelbetrag: 43.72,
    steigerungsfaktor: faktor,
    betrag: FEE_870.get(faktor),
  };
}

// An invoice of `patientId` issued `days` days ago with a line at each of these factors: an
// invoice is issued on the day it is dated, so the test server's clock is set back for it. Its id and number.
export async function issuedDaysAgo(page, server, days, patientId, faktoren = [2.3]) {
  const datum = inDays(-days);
  const ok = (cmd, args) => invokeOk(page, cmd, args);
  await server.setNow(`${datum}T10:00:00`);
  try {
    const id = await ok('create_rechnung', { rechnung: { patientId, rechnungsdatum: datum } });
    for (const faktor of faktoren) await ok('create_rechnungs_position', { position: await sessionLine(ok, id, patientId, datum, faktor) });
    const nummer = await ok('send_rechnung', { id });
    return { id, nummer };
  } finally {
    await server.setNow();
  }
}

export async function unlock(page, password) {
  await dialog(page).getByText('Datenbank entsperren').waitFor();
  await page.getByLabel('Passwort', { exact: true }).fill(password);
  await page.getByRole('button', { name: 'Entsperren' }).click();
}

export async function notification(page, title) {
  await page.locator('.mantine-Notification-root').filter({ hasText: title }).first().waitFor();
}

// Waits until every notification has closed by itself. A pointer over a notification holds its
// timer, so the pointer first leaves for the corner farthest from them (notifications sit at the
// top right). Each counts down on its own; those waiting for a place take their time after.
export async function notificationsClosed(page) {
  const size = page.viewportSize();
  await page.mouse.move(0, size ? size.height - 1 : 0);
  await page.locator('.mantine-Notification-root').first().waitFor({ state: 'detached', timeout: 45000 });
}

// Resolves once the page's pending tasks have run and it has drawn two more
// frames: what the last input changed (effects and transitions starting in a
// frame included) has rendered by then, so an absence checked afterwards is no race.
export function settled(page) {
  return page.evaluate(() => new Promise((r) => setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(() => r())), 0)));
}

// Resolves once a page timer of `ms`, set now, has run and what ran before it has drawn:
// a field that waits `ms` after the last key (equal delays run in the order set) has acted
// on what was typed by then, however slowly the page runs.
export async function pageTimerRan(page, ms) {
  await settled(page);
  await page.evaluate((delay) => new Promise((r) => setTimeout(r, delay)), ms);
  await settled(page);
}

export const DISCARD_QUESTION = 'Ungespeicherte Änderungen verwerfen?';

// Waits until the page asks before typed input goes, or until it is at `until.hash` (or shows no
// `until.closed` dialog) without asking; resolves whether it asked. The question shows a render
// before its title names it (the name a locator finds it by), so whether it asked is read from its
// text, and what then answers it waits for the name.
export async function askedOr(page, until) {
  const answer = await page.waitForFunction(
    ([title, { hash, closed }]) => {
      if ([...document.querySelectorAll('[role=dialog]')].some((d) => d.textContent.includes(title))) return 'asked';
      const done = hash !== undefined ? location.hash === hash : document.querySelector(closed) === null;
      return done ? 'not asked' : false;
    },
    [DISCARD_QUESTION, until],
  );
  return (await answer.jsonValue()) === 'asked';
}

// Answers the question before typed input goes "Verwerfen" and waits until it has gone.
export async function discard(page) {
  const question = page.getByRole('dialog', { name: DISCARD_QUESTION });
  await question.getByRole('button', { name: 'Verwerfen' }).click();
  await question.waitFor({ state: 'detached' });
}

// Escape on a dialog, leaving what is typed in it: the question asked, if any, is answered
// "Verwerfen".
export async function escapeDiscarding(page) {
  await page.keyboard.press('Escape');
  if (await askedOr(page, { closed: '[role=dialog]' })) await discard(page);
  await page.getByRole('dialog').first().waitFor({ state: 'detached' });
}

// Goes to `hash`, leaving what is typed where the page is now: the question asked, if any, is
// answered "Verwerfen".
export async function leaveTo(page, hash) {
  await page.evaluate((h) => (location.hash = h), hash);
  if (await askedOr(page, { hash })) await discard(page);
  await page.waitForFunction((h) => location.hash === h, hash);
  await settled(page);
}
