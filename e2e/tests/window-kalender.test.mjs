// The calendar in the real program, driven through WebKitWebDriver: an
// appointment created in the dialog, on the one of a patient's two therapies
// chosen and at a time typed short, shows as its block in the week, and the
// page speaks German under an English environment.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, test } from 'node:test';

import { until } from '../lib/env.mjs';
import { screenOnFailure } from '../lib/screen.mjs';
import { elementArg } from '../lib/webdriver.mjs';
import { needsDisplay, openWindow } from '../lib/window.mjs';

const PASSWORD = 'kalender-fenster';
const BACKSPACE = '\uE003';

describe('the calendar in the real window', needsDisplay, () => {
  afterEach(screenOnFailure);
  let w;
  before(async () => {
    // An English environment: the page stays German (times on the 24-hour clock).
    w = await openWindow({ env: { LANG: 'en_US.UTF-8', LANGUAGE: 'en_US:en' } });
  });
  after(() => w?.close());

  // Labels here may carry a required mark after their text.
  const input = (label) =>
    w.element(`//input[@id=//label[starts-with(normalize-space(.), ${JSON.stringify(label)})]/@for]`, `field "${label}"`);
  // Chooses in the list of `label` the option that starts with `start`, as a user of a long list does:
  // the text typed into the field narrows the list to it, so that it shows at the top of the open list,
  // with nothing to scroll (the codes run past the list's height, and past the window's bottom). It is
  // there while the list still opens, and the driver refuses a click on it until then. The list lies
  // over the fields below it until the page has taken the choice: the next step waits for the field
  // showing it and its list closed.
  const choose = async (label, typed, start) => {
    const field = await input(label);
    await w.session.click(field);
    await w.session.type(field, typed);
    await until(
      async () => {
        const [found] = await w.session.findAll(`//*[@role='option'][starts-with(normalize-space(.), ${JSON.stringify(start)})]`);
        if (!found) return undefined;
        await w.session.click(found);
        return true;
      },
      { timeout: 30000, what: `option "${start}"` },
    );
    const taken = `return arguments[0].value.startsWith(arguments[1]) && arguments[0].getAttribute('aria-expanded') === 'false';`;
    await until(async () => ((await w.session.execute(taken, [elementArg(field), start])) ? true : undefined), {
      what: `"${start}" taken in "${label}"`,
    });
  };

  test('creating an appointment in the dialog shows its block', async () => {
    const { session, ok, element, byText, button, screenshot, noPolicyViolation } = w;
    await byText('Datenbank erstellen');
    await ok('init_database', { password: PASSWORD });
    const patientId = await ok('create_patient', {
      patient: { name: 'Clara Wolf', geburtsdatum: '1985-06-07', strasse: 'Ring 3', plz: '04109', ort: 'Leipzig' },
    });
    // Beside the therapy opened with her, the real one.
    const realId = await ok('create_therapie', {
      therapie: { patientId, startDatum: '2017-03-01', status: 'laufend', diagnoseIcd10: 'F33.1' },
    });
    await session.execute('location.hash = "#/kalender"; location.reload();');
    await byText('Kalender');
    await session.click(await button('Neuer Termin'));
    await input('Uhrzeit');
    const language = `const label = [...document.querySelectorAll('label')].find((l) => l.textContent.startsWith('Uhrzeit'));
      const time = document.getElementById(label.htmlFor);
      return [navigator.language, document.documentElement.lang, time.type, time.value];`;
    assert.deepEqual(await session.execute(language), ['de-DE', 'de-DE', 'text', '09:00']);
    // WebKit drops what follows a Ctrl+A typed through the driver: the text is selected by script, then replaced.
    const time = await input('Uhrzeit');
    await session.execute('arguments[0].select();', [elementArg(time)]);
    await session.type(time, BACKSPACE + '1030');
    await session.click(await input('Patient / Therapie'));
    // Left, the short form shows in full.
    await until(async () => ((await session.execute(language))[3] === '10:30' ? true : undefined), { what: 'the time in full' });
    await choose('Patient / Therapie', 'Clara', 'Clara Wolf – F33.1, seit 01.03.2017');
    await choose('GOÄ-Code', '870', '870 - ');
    await session.click(await button('Erstellen'));
    await byText('Termin erstellt');

    const today = await session.execute(
      'const d = new Date(); return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;',
    );
    const [termin] = await ok('get_termine_by_date_range', { startDate: today, endDate: today });
    assert.equal(termin.uhrzeit, '10:30');
    const [sitzung] = await ok('get_sitzungen_by_therapie', { therapieId: realId });
    assert.equal(sitzung.terminId, termin.id);
    await element(`//*[@data-termin='${termin.id}']`, 'the new block');
    const box = await session.execute(
      `const b = document.querySelector('[data-termin="${termin.id}"]'); const col = b.closest('.kal-day');
       return [b.getBoundingClientRect().top - col.getBoundingClientRect().top, b.getBoundingClientRect().height, b.textContent];`,
    );
    assert.deepEqual([Math.round(box[0]), Math.round(box[1])], [630, 50]);
    assert.equal(box[2], '10:30\nClara Wolf'); // the time, then the patient on the second line
    await screenshot('window-kalender.png');
    noPolicyViolation();
  });
});
