// A letter written in the real program, driven through WebKitWebDriver: the new
// letter with a variable from its button, created, and its typeset preview.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, test } from 'node:test';

import { until } from '../lib/env.mjs';
import { screenOnFailure } from '../lib/screen.mjs';
import { needsDisplay, openWindow } from '../lib/window.mjs';

const PASSWORD = 'brief-fenster-2024';

describe('a letter in the real window', needsDisplay, () => {
  afterEach(screenOnFailure);
  let w;
  before(async () => {
    w = await openWindow();
  });
  after(() => w?.close());

  test('new letter for a patient, created as finished, previewed', async () => {
    const { session, invoke, element, byText, button, field, screenshot, noPolicyViolation } = w;
    await element('//*[normalize-space(text())="Datenbank erstellen"]');
    assert.equal((await invoke('init_database', { password: PASSWORD })).ok, true);
    const patient = await invoke('create_patient', {
      patient: { name: 'Anna Berg', geburtsdatum: '1980-04-01', strasse: 'Hauptstr. 1', plz: '12345', ort: 'Berlin' },
    });
    assert.equal(patient.ok, true);
    await session.execute(`location.hash = '#/dokumente/neu?patientId=${patient.value}'; location.reload();`);
    await byText('Dokument für');

    await session.type(await field('Betreff'), 'Bericht');
    const editor = await element('//*[@contenteditable="true"]', 'the editor');
    await session.click(editor);
    await session.type(editor, 'Für ');
    await session.click(await button('Patient Name'));
    await until(
      async () => (await session.execute(`return document.querySelector('[contenteditable]').innerText.trim()`)) === 'Für {{patient.name}}',
      { what: 'the variable in the editor' },
    );
    await session.click(await field('Status'));
    await session.click(await element(`//*[@role="option"][normalize-space(.)="Fertig"]`, 'option "Fertig"'));
    await session.click(await button('Erstellen'));
    await byText('Dokument erstellt');
    await session.click(await button('Ansicht'));
    await element('//*[@data-testid="preview-page"]//img', 'a preview page');
    await until(
      () =>
        session.execute(
          `const i = document.querySelector('[data-testid=preview-page] img'); return !!i && i.complete && i.naturalWidth > 0`,
        ),
      { what: 'the decoded preview page' },
    );
    await screenshot('window-dokument-vorschau.png');
    noPolicyViolation();
  });
});
