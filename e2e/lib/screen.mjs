// The X screen as a picture, read from outside the program by the screen probe: what a
// user of the real window sees, its GTK dialogs included (the driver's screenshot holds
// the page alone, and a flow that runs the program without a driver has none).
import { spawn } from 'node:child_process';
import { mkdir, mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

import { eachLine } from '../../bench/screen-probe/lines.mjs';
import { artifactsDir, buildDir } from './env.mjs';

// How long the screen stays unchanged before it counts as still.
const QUIET_MS = 700;
// The longest a step may take on a loaded machine before its screen counts as never shown.
const SHOWN_WITHIN_MS = 120000;

// The probe watching `rect` ([x, y, w, h] on the screen, where a window sits at the screen's
// origin without a window manager): `picture()` is the rectangle's picture now (a hash of
// its pixels), `whenShows(p)` resolves once it is p.
async function watch(env, rect) {
  const probe = spawn(
    path.join(buildDir, 'bench', 'velmoran-screen-probe'),
    [String(QUIET_MS), String(SHOWN_WITHIN_MS), ...rect.map(String)],
    {
      env,
      stdio: ['pipe', 'pipe', 'inherit'],
    },
  );
  const ended = new Promise((resolve) => probe.on('exit', resolve));
  let now;
  let waiting = [];
  await new Promise((resolve, reject) => {
    probe.on('error', reject);
    ended.then((code) => reject(new Error(`the screen probe ended (${code})`)));
    eachLine(probe, (line) => {
      if (line[0] === 'ready') {
        now = line[4];
        resolve();
      } else if (line.length === 4) now = line[3];
      for (const w of waiting.filter((w) => w.picture === now)) w.shown();
      waiting = waiting.filter((w) => w.picture !== now);
    });
  });
  return {
    picture: () => now,
    whenShows: (picture) => new Promise((shown) => (picture === now ? shown() : waiting.push({ picture, shown }))),
    // Resolves once the screen has changed at or after `at` and then been still for QUIET_MS: true, or false
    // when it was still changing after SHOWN_WITHIN_MS.
    async settled(at) {
      probe.stdin.end(`settle ${at}\n`);
      return (await ended) === 0;
    },
    async stop() {
      probe.kill();
      await ended;
    },
  };
}

// The picture `rect` shows once the screen has been still for a while: a state a later step waits for.
export async function stillPicture(env, rect) {
  const probe = await watch(env, rect);
  if (!(await probe.settled(0))) throw new Error('the screen was never still');
  return probe.picture();
}

// Runs `input`, then resolves once `rect` shows `picture` and the screen has then been still for a
// while: the step's screen is there, whatever the machine's load made it take.
export async function afterInputShowing(env, what, input, { rect, picture }) {
  const probe = await watch(env, rect);
  const at = Date.now();
  try {
    await input();
    let timer;
    const late = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`the screen did not show ${what} within ${SHOWN_WITHIN_MS / 1000} s`)), SHOWN_WITHIN_MS);
    });
    await Promise.race([probe.whenShows(picture), late]).finally(() => clearTimeout(timer));
  } catch (e) {
    await probe.stop();
    throw e;
  }
  if (!(await probe.settled(at))) throw new Error(`the screen was still changing ${SHOWN_WITHIN_MS / 1000} s after ${what}`);
}

// A PNG of a binary PPM (P6, 8 bits per sample).
export function pngOfPpm(ppm) {
  const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.subarray(0, 40).toString('latin1'));
  if (!header) throw new Error('not a binary PPM picture');
  const [width, height] = [Number(header[1]), Number(header[2])];
  const pixels = ppm.subarray(header[0].length);
  const row = width * 3;
  // Each row starts with its filter byte (0, none).
  const raw = Buffer.alloc((row + 1) * height);
  for (let y = 0; y < height; y++) pixels.copy(raw, y * (row + 1) + 1, y * row, (y + 1) * row);
  const chunk = (type, data) => {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, 'latin1');
    data.copy(out, 8);
    out.writeUInt32BE(zlib.crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; // bits per sample
  ihdr[9] = 2; // RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// Writes what the screen shows now into the artefacts as `name` (a .png).
export async function screenPicture(name) {
  const dir = await mkdtemp(path.join(tmpdir(), 'velmoran-screen-'));
  try {
    // The probe writes the picture it starts from into the folder, then ends with its input.
    const probe = spawn(path.join(buildDir, 'bench', 'velmoran-screen-probe'), [], {
      env: { ...process.env, SCREEN_PROBE_DUMP: dir },
      stdio: ['pipe', 'ignore', 'inherit'],
    });
    const code = await new Promise((resolve, reject) => {
      probe.on('error', reject);
      probe.on('exit', resolve);
      probe.stdin.end();
    });
    const [picture] = (await readdir(dir)).filter((f) => f.endsWith('.ppm'));
    if (code !== 0 || !picture) throw new Error(`the screen probe read no picture (exit code ${code})`);
    await mkdir(artifactsDir, { recursive: true });
    await writeFile(path.join(artifactsDir, name), pngOfPpm(await readFile(path.join(dir, picture))));
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

// For afterEach() in a real-window flow: a test that failed leaves the screen as it was
// then in the artefacts, as "<flow file>-<test>.png".
export async function screenOnFailure(t) {
  if (t.passed) return;
  const file = path.basename(t.filePath ?? 'window', '.test.mjs');
  const test = t.name.replace(/[^\p{L}\p{N}]+/gu, '-').replace(/^-|-$/g, '');
  try {
    await screenPicture(`${file}-${test}.png`);
  } catch (e) {
    console.error(`no picture of the screen after the failure: ${e.message}`);
  }
}
