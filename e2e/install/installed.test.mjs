// The program as scripts/install.sh installed it, started from its own folder while
// the checkout and the build folders are hidden (scripts/check-install.sh sets this up):
// the first start creates the database, the second unlocks it and exports an
// invoice PDF, so the page, the typesetter and the templates all come with it.
import assert from 'node:assert/strict';
import { readdir, readFile, readlink } from 'node:fs/promises';
import path from 'node:path';
import { after, describe, test } from 'node:test';

import { sessionLine } from '../lib/app.mjs';
import { until } from '../lib/env.mjs';
import { needsDisplay, openWindow } from '../lib/window.mjs';

const program = process.env.VELMORAN_INSTALLED_PROGRAM;
const home = process.env.VELMORAN_INSTALLED_HOME;
const PASSWORD = 'installiert-2024';
const YEAR = new Date().getFullYear();
// An invoice is issued dated the day it is issued: the local day.
const TODAY = (() => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
})();

// Whether a process runs the installed program (it holds the data folder's lock).
async function programRuns() {
  for (const pid of await readdir('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    if ((await readlink(`/proc/${pid}/exe`).catch(() => '')) === program) return true;
  }
  return false;
}

describe('the installed program', { skip: program && home ? needsDisplay.skip : 'run by scripts/check-install.sh' }, () => {
  let w;
  after(() => w?.close());

  test('first start: the database is created', async () => {
    w = await openWindow({ program, home });
    const { session, byText, button } = w;
    await w.createStore(PASSWORD);
    await session.click(await button('Ich habe den Code notiert'));
    await byText('Willkommen in Ihrer Praxisverwaltung');
    await w.close();
    w = undefined;
    await until(async () => ((await programRuns()) ? undefined : true), { what: 'the first start to end' });
  });

  test('second start: unlocked, an invoice issued and exported as PDF', async () => {
    w = await openWindow({ program, home });
    const { session, ok, byText, button, field, screenshot, noPolicyViolation } = w;
    await byText('Datenbank entsperren');
    await session.type(await field('Passwort'), PASSWORD);
    await session.click(await button('Entsperren'));
    await byText('Willkommen in Ihrer Praxisverwaltung');

    const patientId = await ok('create_patient', {
      patient: { name: 'Ines Installiert', geburtsdatum: '1980-02-02', strasse: 'Ordnerweg 1', plz: '10115', ort: 'Berlin' },
    });
    const rechnungId = await ok('create_rechnung', { rechnung: { patientId, rechnungsdatum: TODAY } });
    await ok('create_rechnungs_position', { position: await sessionLine(ok, rechnungId, patientId, TODAY) });
    await session.execute(`location.hash = '#/rechnungen/${rechnungId}';`);
    await byText(`ENTWURF-${rechnungId}`);
    await session.click(await button('Ausstellen'));
    await byText(`Rechnungsnummer ${YEAR}-0001 wurde vergeben.`);
    await until(
      async () => (await session.execute(`return document.querySelector('.mantine-Notification-root') ? null : true;`)) ?? undefined,
      { what: 'the notification to close' },
    );
    await session.click(await button('Ansicht'));
    // The preview is typeset first; the export waits for it.
    await until(
      async () =>
        (await session.execute(
          `const imgs = [...document.querySelectorAll('[data-testid=preview-page] img')];
           return imgs.length && imgs.every((i) => i.complete && i.naturalWidth > 0) ? true : null;`,
        )) ?? undefined,
      { what: 'the preview pages' },
    );
    await session.click(await button('PDF Export'));
    await byText('PDF exportiert');
    const saved = path.join(home, 'Documents', 'Velmoran', 'Rechnungen', `Rechnung_${YEAR}-0001.pdf`);
    const pdf = await until(async () => readFile(saved), { what: saved });
    assert.equal(pdf.subarray(0, 5).toString('latin1'), '%PDF-');
    await screenshot('installed-rechnung.png');
    noPolicyViolation();
  });
});
