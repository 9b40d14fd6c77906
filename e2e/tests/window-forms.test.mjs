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
  // Labels may carry a required mark after their text.
  const input = (label) =>
    w.element(`//input[@id=//label[starts-with(normalize-space(.), ${JSON.stringify(label)})]/@for]`, `field "${label}"`);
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
    await session.execute('return new Promise((r) => setTimeout(r, 500));');
    const names = (await w.ok('get_patients')).map((p) => p.name).filter((n) => n === 'Otto Doppel');
    assert.equal(names.length, 1);
  });
});
