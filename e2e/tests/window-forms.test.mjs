// The forms in the real program, driven through WebKitWebDriver: WebKit shows
// no message of its own for an incomplete form, so every check is the form's,
// in German under the field; wrong entries keep their text; a double click on
// "Patient anlegen" creates one patient.
import assert from 'node:assert/strict';
import { isDeepStrictEqual } from 'node:util';
import { after, afterEach, before, describe, test } from 'node:test';

import { FIELD_STATE, FORMS_PASSWORD, FORMS_PATIENT, NATIVE_CHECKS_OFF, WRONG_INPUTS } from '../lib/formCases.mjs';
import { until } from '../lib/env.mjs';
import { screenOnFailure } from '../lib/screen.mjs';
import { elementArg } from '../lib/webdriver.mjs';
import { needsDisplay, openWindow } from '../lib/window.mjs';

// The W3C protocol's key for deleting backwards.
const BACKSPACE = '\uE003';

describe('forms in the real window', needsDisplay, () => {
  afterEach(screenOnFailure);
  let w, patientId;
  before(async () => {
    w = await openWindow();
    await w.byText('Datenbank erstellen');
    await w.ok('init_database', { password: FORMS_PASSWORD });
    patientId = await w.ok('create_patient', { patient: FORMS_PATIENT });
  });
  after(() => w?.close());

  const go = (hash) => w.session.execute(`location.hash = ${JSON.stringify(hash)};`);
  // A new load of the page on the dashboard, so that no dialog or typed text is left from
  // before. The address loses its route (a reload would keep it and come back on the form);
  // the old document is marked, so that nothing found in it passes for the new one.
  const reloadHome = async () => {
    await w.session.execute(`window.__leaving = true; location.replace(location.href.split('#')[0]);`);
    await until(async () => ((await w.session.execute('return window.__leaving === undefined;')) ? true : undefined), {
      what: 'the page loaded anew',
    });
    await w.byText('Willkommen in Ihrer Praxisverwaltung');
  };
  // Labels may carry a required mark after their text; a field is an input or a text area.
  const input = (label) =>
    w.element(
      `//*[self::input or self::textarea][@id=//label[starts-with(normalize-space(.), ${JSON.stringify(label)})]/@for]`,
      `field "${label}"`,
    );
  // WebKit drops what follows a Ctrl+A typed through the driver: the text is selected by script, then replaced.
  const fill = async (label, text) => {
    const field = await input(label);
    await w.session.execute('arguments[0].select();', [elementArg(field)]);
    await w.session.type(field, BACKSPACE + text);
  };

  test('wrong entries keep their text and show the German message; nothing is sent', async () => {
    const { session, element, button } = w;
    await reloadHome();
    const failures = [];
    for (const f of WRONG_INPUTS) {
      if (f.route === 'patient') {
        await go(`#/patienten/${patientId}`);
        await session.click(await element(`//button[@role='tab'][starts-with(normalize-space(.), 'Therapien')]`, 'tab "Therapien"'));
        await session.click(await button('Neue Therapie'));
      } else await go(f.route);
      if (f.open) await session.click(await button(f.open));
      await input(f.fields[0].label);
      for (const { label, typed } of f.fields) await fill(label, typed);
      if (!(await session.execute(NATIVE_CHECKS_OFF))) failures.push(`${f.form}: a form leaves checks to WebKit`);
      await session.click(await button(f.submit));
      for (const { kind, label, typed, message } of f.fields) {
        const want = { value: typed, message, invalid: 'true' };
        const state = await until(
          async () => {
            const s = await session.execute(FIELD_STATE, [label]);
            return isDeepStrictEqual(s, want) ? s : undefined;
          },
          { timeout: 5000, what: `${f.form}: ${label}` },
        ).catch(() => session.execute(FIELD_STATE, [label]));
        if (!isDeepStrictEqual(state, want))
          failures.push(`${f.form}, ${kind} "${label}": ${JSON.stringify(state)} instead of ${JSON.stringify(want)}`);
      }
      // Leaves a dialog and its input behind.
      await reloadHome();
    }
    assert.deepEqual(failures, []);
    // The forms sent nothing: no patient, therapy, appointment or practice data came of them.
    assert.equal((await w.ok('get_patients')).length, 1);
    assert.equal((await w.ok('get_therapien')).length, 1);
    assert.equal(await w.ok('get_praxis_stammdaten'), null);
    await w.screenshot('window-forms-wrong-entries.png');
    w.noPolicyViolation();
  });

  test('a double click on "Patient anlegen" creates one patient', async () => {
    const { session, button, byText } = w;
    await go('#/patienten/neu');
    await fill('Name', 'Otto Doppel');
    await fill('Geburtsdatum', '04.05.1990');
    await fill('Straße', 'Hauptstraße 1');
    await fill('PLZ', '10115');
    await fill('Ort', 'Berlin');
    const submit = await button('Patient anlegen');
    // Two clicks in one task: the second comes before the page has drawn the busy button.
    await session.execute('const b = arguments[0]; b.click(); b.click();', [elementArg(submit)]);
    await byText('Patient angelegt');
    // In WebKit too the notice lies over the page at the top right, its message whole on the screen.
    const seen = await session.execute(`
      const note = [...document.querySelectorAll('.mantine-Notification-root')].find((n) => n.textContent.includes('Patient angelegt'));
      const box = note.getBoundingClientRect();
      const range = document.createRange();
      range.selectNodeContents(note.querySelector('.mantine-Notification-description'));
      const lines = [...range.getClientRects()];
      return { box: box.toJSON(), width: innerWidth, height: innerHeight, main: document.querySelector('main').getBoundingClientRect().bottom,
        cut: lines.filter((l) => l.left < box.left || l.right > box.right + 0.5 || l.top < box.top || l.bottom > box.bottom + 0.5).length, lines: lines.length };`);
    assert.ok(seen.box.top < 100 && seen.box.right <= seen.width && seen.box.right >= seen.width - 20, JSON.stringify(seen));
    assert.ok(seen.lines > 0 && seen.cut === 0, JSON.stringify(seen));
    assert.equal(seen.main, seen.height, 'no strip kept below the screen');
    await session.execute('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));'); // the picture only
    await w.screenshot('window-meldung.png');
    await session.execute('return new Promise((r) => setTimeout(r, 500));');
    const names = (await w.ok('get_patients')).map((p) => p.name).filter((n) => n === 'Otto Doppel');
    assert.equal(names.length, 1);
  });

  // Two rows of the page's table of typed input (e2e/lib/formCases.mjs), clicked in the real window.
  test('a letter being edited asks at "Abbrechen"; a new letter keeps its text when the patient changes', async () => {
    const { session, button, byText, element } = w;
    const question = 'Ungespeicherte Änderungen verwerfen?';
    const value = () =>
      session.execute(
        `return document.getElementById([...document.querySelectorAll('label')].find((l) => l.textContent.startsWith('Betreff')).htmlFor).value;`,
      );
    const dokumentId = await w.ok('create_dokument', {
      dokument: { patientId, betreff: 'Befundbericht', datum: new Date().toISOString().slice(0, 10), status: 'entwurf' },
    });
    await reloadHome();
    await go(`#/dokumente/${dokumentId}?edit=true`);
    await byText('Dokument bearbeiten');
    await fill('Betreff', 'Befundbericht an die Kasse');
    await session.click(await button('Abbrechen'));
    await byText(question);
    await session.click(await button('Weiter bearbeiten'));
    await until(async () => ((await session.findAll(`//*[text()=${JSON.stringify(question)}]`)).length === 0 ? true : undefined), {
      what: 'the question closed',
    });
    assert.equal(await value(), 'Befundbericht an die Kasse');

    await reloadHome();
    await go('#/dokumente/neu');
    await session.click(await element(`//*[@data-testid='patient-choice']`, 'a patient to choose'));
    await fill('Betreff', 'Überweisung');
    await session.click(await button('Patient ändern'));
    await session.click(await element(`//*[@data-testid='patient-choice']`, 'a patient to choose'));
    await byText('Dokument für');
    assert.equal(await value(), 'Überweisung');
    assert.equal((await w.ok('get_dokumente')).filter((d) => d.betreff === 'Überweisung').length, 0, 'nothing was stored');
  });
});
