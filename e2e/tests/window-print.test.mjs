// Printing from the real window: a letter printed from its preview (into a PDF file, as
// the print dialog's "Print to File" does) comes out at its true size, as its exported
// PDF: A4 sheets, and the ink of every page where the export has it, not shrunk into
// the printer's margins nor shifted. The print dialog offers the file (a test build's
// VELMORAN_PRINT_TO) and is answered with Enter. A window under automation never prints (WebKit
// ignores window.print() there), so the store and the letter are made through the
// driver, and the program then runs on its own, used as a user does: pointer and keys
// through the X server, each step waiting until the screen shows what the next one needs
// (a part of it as it showed under the driver) and has settled.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, mkdtemp, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, afterEach, before, describe, test } from 'node:test';
import { promisify } from 'node:util';

import { buildDir, isolatedEnv, until } from '../lib/env.mjs';
import { sessionEnded, spawnInSession } from '../lib/processes.mjs';
import { afterInputShowing, screenOnFailure, stillPicture } from '../lib/screen.mjs';
import { elementArg } from '../lib/webdriver.mjs';
import { needsDisplay, openWindow } from '../lib/window.mjs';

const run = promisify(execFile);
const PASSWORD = 'drucken-fenster-2024';
const DPI = 50; // a pixel is half a millimetre

// The sheets of a PDF as grey pictures: [{ width, height, pixels }].
async function sheets(pdf, dir, name) {
  const prefix = path.join(dir, name);
  await run('pdftoppm', ['-r', String(DPI), '-gray', pdf, prefix]);
  const { stdout } = await run('sh', ['-c', `ls ${prefix}-*.pgm`]);
  const out = [];
  for (const file of stdout.trim().split('\n').sort()) {
    const data = await readFile(file);
    // P5 <width> <height> 255 <pixels>
    const header = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(data.subarray(0, 40).toString('latin1'));
    const [width, height] = [Number(header[1]), Number(header[2])];
    out.push({ width, height, pixels: data.subarray(header[0].length) });
  }
  return out;
}

// Where a sheet has ink: the box around its dark pixels, in pixels.
function inkBox({ width, height, pixels }) {
  let [top, left, bottom, right] = [height, width, -1, -1];
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++)
      if (pixels[y * width + x] < 160) {
        top = Math.min(top, y);
        bottom = Math.max(bottom, y);
        left = Math.min(left, x);
        right = Math.max(right, x);
      }
  return { top, left, bottom, right };
}

const xdotool = (...args) => run('xdotool', args);
// Where the pointer rests between the steps: off the window, so that it holds no control under it.
const AWAY = ['1279', '1023'];

// Gives the window of the program (the one with `pid`, or the only one shown) the keyboard: its id.
async function focusWindow(pid) {
  const search = pid ? ['--pid', String(pid)] : ['--name', 'Velmoran'];
  const { stdout } = await until(() => xdotool('search', '--onlyvisible', ...search).catch(() => undefined), { what: 'the window' });
  const id = stdout.trim().split('\n')[0];
  await xdotool('windowfocus', '--sync', id);
  return id;
}

describe('printing from the real window', needsDisplay, () => {
  let home, env, dir, program;
  before(async () => {
    dir = await mkdtemp(path.join(tmpdir(), 'velmoran-print-'));
    ({ home, env } = await isolatedEnv());
    // No blinking caret: the screen settles between the steps.
    await mkdir(path.join(home, 'config', 'gtk-3.0'), { recursive: true });
    await writeFile(path.join(home, 'config', 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-cursor-blink=false\n');
  });
  afterEach(screenOnFailure);
  after(async () => {
    if (program) {
      program.kill();
      await sessionEnded(program.pid);
    }
    await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    await rm(dir, { recursive: true, force: true });
  });

  test('a letter prints at its true size, as its exported PDF', async () => {
    // The store, the letter and its export through the driver. Each screen the run below waits for is
    // shown here first, with the keys and the pointer through the X server as there: where its controls
    // lie, and the picture of a part of it that shows it ready.
    const w = await openWindow({ home, env });
    let exported, field, ansicht, shown;
    try {
      await w.byText('Datenbank erstellen');
      await w.ok('init_database', { password: PASSWORD });
      const patient = await w.ok('create_patient', {
        patient: { name: 'Anna Berg', geburtsdatum: '1980-04-01', strasse: 'Hauptstr. 1', plz: '12345', ort: 'Berlin' },
      });
      const letter = await w.ok('create_dokument', {
        dokument: {
          patientId: patient,
          empfaenger: 'Dr. Gutachter\nPostfach 7\n10115 Berlin',
          betreff: 'Befundbericht',
          inhalt: 'Sehr geehrte Damen und Herren,\n\nanbei der Bericht.\n\nMit freundlichen Grüßen',
          datum: '2024-03-01',
          status: 'fertig',
        },
      });
      exported = await w.ok('export_dokument_pdf', { dokumentId: letter });
      const rectOf = (e) =>
        w.session.execute('const r = arguments[0].getBoundingClientRect(); return [r.left, r.top, r.width, r.height].map(Math.round)', [
          elementArg(e),
        ]);
      const centre = ([x, y, width, height]) => [x + width / 2, y + height / 2].map(Math.round);
      // The part of the screen `e` covers, as the screen shows it once still.
      const ready = async (e) => {
        const rect = await rectOf(e);
        return { rect, picture: await stillPicture(env, rect) };
      };
      const gone = (xpath) => until(async () => ((await w.session.findAll(xpath)).length ? undefined : true), { what: `${xpath} gone` });
      await w.session.execute(`location.hash = '#/dokumente/${letter}'; location.reload();`);
      const ansichtButton = await w.button('Ansicht');
      await focusWindow();
      await xdotool('mousemove', ...AWAY);
      shown = { shell: await ready(await w.element(`//*[contains(@class, 'search-trigger')]`, 'the search field')) };
      shown.ansicht = await ready(ansichtButton);
      ansicht = centre(shown.ansicht.rect);
      await xdotool('key', 'ctrl+k');
      const searchRow = `//input[@aria-label='Suchen']/ancestor::*[contains(@class, 'mantine-Group-root')][1]`;
      shown.search = await ready(await w.element(searchRow, 'the search row'));
      await xdotool('type', 'Befundbericht');
      shown.hit = await ready(await w.element(`//*[contains(@class, 'search-entry')][.//*[text()='Befundbericht']]`, 'the letter found'));
      await xdotool('key', 'Escape');
      await gone(searchRow);
      await xdotool('mousemove', String(ansicht[0]), String(ansicht[1]), 'click', '1', 'mousemove', ...AWAY);
      shown.preview = await ready(await w.element(`//button[not(@disabled)][.//*[text()='Drucken']]`, 'printing offered'));
      await xdotool('key', 'Escape');
      await gone(`//button[.//*[text()='Drucken']]`);
      await w.ok('lock_database');
      await w.session.execute('location.reload();');
      const fieldRect = await rectOf(await w.field('Passwort'));
      field = centre(fieldRect);
      shown.gate = await ready(await w.element(`//button[@type='submit'][.//*[text()='Entsperren']]`, 'the unlock button'));
    } finally {
      await w.close();
    }

    const printed = path.join(dir, 'printed.pdf');
    const runEnv = { ...env, VELMORAN_PRINT_TO: printed };
    let main;
    await afterInputShowing(
      runEnv,
      'the password dialog',
      async () => {
        program = spawnInSession(path.join(buildDir, 'velmoran'), [], { env: runEnv, stdio: 'ignore' });
        main = await focusWindow(program.pid);
      },
      shown.gate,
    );
    await afterInputShowing(
      runEnv,
      'the application after the password',
      async () => {
        await xdotool('mousemove', String(field[0]), String(field[1]), 'click', '1', 'mousemove', ...AWAY);
        await xdotool('type', PASSWORD);
        await xdotool('key', 'Return');
      },
      shown.shell,
    );
    // The letter through the quick search, its preview from its button, printed with Strg+P.
    await afterInputShowing(runEnv, 'the quick search after Strg+K', () => xdotool('key', 'ctrl+k'), shown.search);
    await afterInputShowing(runEnv, 'the letter found', () => xdotool('type', 'Befundbericht'), shown.hit);
    await afterInputShowing(runEnv, 'the letter chosen', () => xdotool('key', 'Return'), shown.ansicht);
    await afterInputShowing(
      runEnv,
      'the preview after "Ansicht"',
      () => xdotool('mousemove', String(ansicht[0]), String(ansicht[1]), 'click', '1', 'mousemove', ...AWAY),
      shown.preview,
    );
    await xdotool('key', 'ctrl+p');
    // The print dialog, which offers the file and the sheet the program chose: printed as offered.
    const windows = async () => (await xdotool('search', '--onlyvisible', '--pid', String(program.pid))).stdout.trim().split('\n');
    const dialog = await until(async () => (await windows()).find((id) => id !== main), { timeout: 120000, what: 'the print dialog' });
    await xdotool('windowfocus', '--sync', dialog);
    await xdotool('key', 'Return');
    // The file is complete once its size holds and poppler reads it.
    let size = -1;
    await until(
      async () => {
        const now = await stat(printed).then(
          (s) => s.size,
          () => -1,
        );
        const steady = now > 0 && now === size;
        size = now;
        return (
          (steady &&
            (await run('pdfinfo', [printed]).then(
              () => true,
              () => false,
            ))) ||
          undefined
        );
      },
      { timeout: 120000, what: 'the printed file' },
    );

    const [mine, theirs] = [await sheets(printed, dir, 'printed'), await sheets(exported, dir, 'exported')];
    assert.equal(mine.length, theirs.length, 'as many sheets as the export has pages');
    for (let i = 0; i < mine.length; i++) {
      assert.deepEqual([mine[i].width, mine[i].height], [theirs[i].width, theirs[i].height], `sheet ${i + 1} is A4 as the export`);
      const [a, b] = [inkBox(mine[i]), inkBox(theirs[i])];
      assert.ok(a.bottom > a.top, `sheet ${i + 1} has ink`);
      // Within a pixel (half a millimetre) on every side: the same size at the same place.
      for (const side of ['top', 'left', 'bottom', 'right'])
        assert.ok(Math.abs(a[side] - b[side]) <= 1, `sheet ${i + 1}: ink ${side} at ${a[side]} px, the export's at ${b[side]} px`);
    }
  });
});
