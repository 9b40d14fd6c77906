// Printing from the real window: a letter printed from its preview (into a PDF file, as
// the print dialog's "Print to File" does) comes out at its true size, as its exported
// PDF: A4 sheets, and the ink of every page where the export has it, not shrunk into
// the printer's margins nor shifted. The print dialog offers the file (a test build's
// VELMORAN_PRINT_TO) and is answered with Enter. A window under automation never prints (WebKit
// ignores window.print() there), so the store and the letter are made through the
// driver, and the program then runs on its own, used as a user does: pointer and keys
// through the X server, each step waiting until the screen has changed and settled.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdir, mkdtemp, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';

import { buildDir, isolatedEnv, until } from '../lib/env.mjs';
import { sessionEnded, spawnInSession } from '../lib/processes.mjs';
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

// Resolves once the screen has changed after `input` ran and has then been still for a while.
async function afterInput(env, what, input) {
  const probe = spawn(path.join(buildDir, 'bench', 'velmoran-screen-probe'), ['700', '90000'], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const ended = new Promise((resolve) => probe.on('exit', resolve));
  await new Promise((resolve) => probe.stdout.on('data', (d) => d.toString().startsWith('ready') && resolve()));
  const at = Date.now();
  await input();
  probe.stdin.end(`settle ${at}\n`);
  assert.equal(await ended, 0, `the screen changed and settled after ${what}`);
}

const xdotool = (...args) => run('xdotool', args);

describe('printing from the real window', needsDisplay, () => {
  let home, env, dir, program;
  before(async () => {
    dir = await mkdtemp(path.join(tmpdir(), 'velmoran-print-'));
    ({ home, env } = await isolatedEnv());
    // No blinking caret: the screen settles between the steps.
    await mkdir(path.join(home, 'config', 'gtk-3.0'), { recursive: true });
    await writeFile(path.join(home, 'config', 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-cursor-blink=false\n');
  });
  after(async () => {
    if (program) {
      program.kill();
      await sessionEnded(program.pid);
    }
    await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    await rm(dir, { recursive: true, force: true });
  });

  test('a letter prints at its true size, as its exported PDF', async () => {
    // The store, the letter and its export through the driver; where the controls lie on the screen.
    const w = await openWindow({ home, env });
    let exported, field, ansicht;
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
      const centre = (e) =>
        w.session.execute(
          'const r = arguments[0].getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2].map(Math.round)',
          [elementArg(e)],
        );
      await w.session.execute(`location.hash = '#/dokumente/${letter}'; location.reload();`);
      ansicht = await centre(await w.button('Ansicht'));
      await w.ok('lock_database');
      await w.session.execute('location.reload();');
      field = await centre(await w.field('Passwort'));
    } finally {
      await w.close();
    }

    const printed = path.join(dir, 'printed.pdf');
    const runEnv = { ...env, VELMORAN_PRINT_TO: printed };
    let main;
    await afterInput(runEnv, 'the start', async () => {
      program = spawnInSession(path.join(buildDir, 'velmoran'), [], { env: runEnv, stdio: 'ignore' });
      const { stdout } = await until(() => xdotool('search', '--onlyvisible', '--pid', String(program.pid)).catch(() => undefined), {
        what: 'the window',
      });
      main = stdout.trim().split('\n')[0];
      await xdotool('windowfocus', '--sync', main);
    });
    await afterInput(runEnv, 'the password', async () => {
      await xdotool('mousemove', String(field[0]), String(field[1]), 'click', '1');
      await xdotool('type', PASSWORD);
      await xdotool('key', 'Return');
    });
    // The letter through the quick search, its preview from its button, printed with Strg+P.
    await afterInput(runEnv, 'Strg+K', () => xdotool('key', 'ctrl+k'));
    await afterInput(runEnv, 'the search', () => xdotool('type', 'Befundbericht'));
    await afterInput(runEnv, 'the letter chosen', () => xdotool('key', 'Return'));
    await afterInput(runEnv, '"Ansicht"', () => xdotool('mousemove', String(ansicht[0]), String(ansicht[1]), 'click', '1'));
    await afterInput(runEnv, 'Strg+P', () => xdotool('key', 'ctrl+p'));
    // The print dialog, which offers the file and the sheet the program chose: printed as offered.
    const windows = async () => (await xdotool('search', '--onlyvisible', '--pid', String(program.pid))).stdout.trim().split('\n');
    const dialog = await until(async () => (await windows()).find((id) => id !== main), { what: 'the print dialog' });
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
