// Typing the password in the real window, from the key to its dot on the screen: the
// keys are pressed through the X server as a keyboard presses them, and the dot is
// seen by the outside probe (velmoran-screen-probe) as the first change of the
// field's pixels after the key. Five keys as soon as the password field is there,
// about one every KEY_GAP_MS (or once the dot before showed, when that is later), while the
// page does whatever it does in the background meanwhile; then, after QUIET_MS
// with nothing to do, five more keys into the same field: the page as it types with
// nothing running beside it, the figure the first keys are compared with. The
// caret does not blink (the GTK setting), so only typing changes the field. Beside it,
// the page's longest task while the first keys are typed. With
// BASELINE_BUILD_DIR set, that build's program is measured in the same run, the
// two in turns. In each round also the floor: five keys into the one password field of a
// bare WebKitGTK window set up as the program's view is (bench/bare-window, --password),
// once its page has been quiet for QUIET_MS. Figures, never a test; every round is printed.
// Run from e2e/: node ../bench/typing.mjs (VELMORAN_BUILD_DIR as for the flows).
import { execFile, spawn } from 'node:child_process';
import { mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';

import { buildDir, isolatedEnv } from '../e2e/lib/env.mjs';
import { sessionEnded, spawnInSession } from '../e2e/lib/processes.mjs';
import { newSession, startWebDriver } from '../e2e/lib/webdriver.mjs';
import { eachLine } from './screen-probe/lines.mjs';
import { median, seededEnv } from './seeded.mjs';

const ROUNDS = Number(process.env.ROUNDS ?? 5);
const PATIENTS = Number(process.env.PATIENTS ?? 1000);
const KEY_GAP_MS = 150; // a brisk typist
// 150 ms is nine frames of a 60 Hz screen: keys a whole number of frames apart all meet
// the page's frame clock where the first did, so a round's keys would all show in the
// frame they came in or all in the next one. Each gap is lengthened by a part of a frame
// that differs from key to key (steps of the golden ratio), so that the keys of every
// round meet the frame clock at phases spread over the frame, alike for every window.
const FRAME_MS = 1000 / 60;
const gapAfter = (n) => KEY_GAP_MS + FRAME_MS * ((n * 0.618034) % 1);
const QUIET_MS = 3000;
const LONGEST_TASK_WINDOW_MS = 1500; // from the field's showing, past the first keys
const KEYS = ['a', 'b', 'c', 'd', 'e'];
const run = promisify(execFile);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const builds = [{ name: 'this build', dir: buildDir }];
if (process.env.BASELINE_BUILD_DIR) builds.push({ name: 'baseline', dir: path.resolve(process.env.BASELINE_BUILD_DIR) });

// The probe watching `field` ([x, y, w, h] on the screen); press(key) resolves with the ms
// from the key to the first change of the field's pixels after it.
async function fieldProbe(env, field) {
  const child = spawn(
    path.join(buildDir, 'bench', 'velmoran-screen-probe'),
    ['1500', '20000', ...field.map((v) => String(Math.round(v)))],
    {
      env,
      stdio: ['pipe', 'pipe', 'inherit'],
    },
  );
  let shown = null; // the field's picture now (the hash of its pixels)
  let waiting = null;
  const ready = new Promise((resolve, reject) => {
    child.on('exit', (code) => reject(new Error(`screen probe ended (${code})`)));
    eachLine(child, (line) => {
      if (line[0] === 'ready') {
        shown = line[4];
        resolve();
      } else if (line[0] === 'key') {
        if (waiting) waiting.sent = Number(line[1]);
      } else if (line[3] !== shown) {
        shown = line[3];
        const seen = Number(line[0]);
        if (waiting?.sent !== undefined && seen >= waiting.sent) {
          const { resolve: done, sent } = waiting;
          waiting = null;
          done(seen - sent);
        }
      }
    });
  });
  await ready;
  return {
    press(key) {
      return new Promise((resolve, reject) => {
        waiting = { resolve };
        setTimeout(() => reject(new Error(`no dot on the screen within 10 s of key ${key}`)), 10000).unref();
        child.stdin.write(`key ${key}\n`);
      });
    },
    stop() {
      child.stdin.end();
    },
  };
}

// Types KEYS, about one every KEY_GAP_MS or once the dot before showed: the ms from each key to its dot.
async function typeKeys(probe) {
  const times = [];
  for (const [n, key] of KEYS.entries()) {
    const gap = sleep(gapAfter(n + 1));
    times.push(await probe.press(key));
    await gap;
  }
  return times;
}

// One start of the window: { fresh: [ms per key], quiet: [ms per key] }.
async function round(dir) {
  const { home, env } = await seededEnv(PATIENTS);
  // No blinking caret: the field's pixels change only with what is typed.
  await mkdir(path.join(home, 'config', 'gtk-3.0'), { recursive: true });
  await writeFile(path.join(home, 'config', 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-cursor-blink=false\n');
  const driver = await startWebDriver(env);
  try {
    const session = await newSession(driver.base, path.join(dir, 'velmoran'), ['--automation']);
    try {
      const xpath = `//input[@id=//label[normalize-space(text())="Passwort"]/@for]`;
      let field;
      for (let i = 0; !field; i++) {
        if (i > 2000) throw new Error('the password field did not show');
        [field] = await session.findAll(xpath);
        if (!field) await sleep(10);
      }
      const arg = { 'element-6066-11e4-a52e-4f735466cecf': field };
      // The field's place on the screen (the window sits at the screen's origin without a
      // window manager), focused where the dialog did not focus it itself.
      const rect = await session.execute(
        `const f = arguments[0]; if (document.activeElement !== f) f.focus();
         const r = f.getBoundingClientRect(); return [screenX + r.left, screenY + r.top, r.width, r.height];`,
        [arg],
      );
      // The keys go to this window alone: a second one (a start that did not end) fails the round.
      const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', 'Velmoran']);
      const windows = stdout.trim().split('\n');
      if (windows.length !== 1) throw new Error(`${windows.length} windows of the program on the screen, not one`);
      await run('xdotool', ['windowfocus', '--sync', windows[0]]);
      const probe = await fieldProbe(env, rect);
      try {
        // The page's longest task while the first keys are typed: a chain of zero-delay timers
        // that notes how long each waited.
        const longest = session.executeAsync(
          `const done = arguments[0], start = performance.now(); let last = start, most = 0;
           const tick = () => { const t = performance.now(); most = Math.max(most, t - last); last = t;
             if (t - start < ${LONGEST_TASK_WINDOW_MS}) setTimeout(tick, 0); else done(most); };
           setTimeout(tick, 0);`,
        );
        const fresh = await typeKeys(probe);
        const task = await longest;
        await sleep(QUIET_MS);
        const quiet = await typeKeys(probe);
        const typed = await session.execute('return arguments[0].value.length', [arg]);
        if (typed !== 2 * KEYS.length) throw new Error(`the field holds ${typed} characters, not ${2 * KEYS.length}`);
        return { fresh, quiet, task };
      } finally {
        probe.stop();
      }
    } finally {
      await session.close().catch(() => {});
    }
  } finally {
    await driver.stop();
  }
}

// The bare window's field, where its page puts it (bench/bare-window/bare_window.c).
const BARE_FIELD = [300, 400, 400, 34];

// One start of the bare window: [ms per key] into its field, typed once its page has been quiet.
async function bareRound() {
  const { home, env } = await isolatedEnv();
  await mkdir(path.join(home, 'config', 'gtk-3.0'), { recursive: true });
  await writeFile(path.join(home, 'config', 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-cursor-blink=false\n');
  const child = spawnInSession(path.join(buildDir, 'bench', 'velmoran-bare-window'), ['--password'], {
    env,
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  try {
    await new Promise((resolve, reject) => {
      eachLine(child, (line) => line.join(' ') === 'bare-window first call' && resolve());
      child.on('exit', (code) => reject(new Error(`the bare window ended (${code})`)));
    });
    const { stdout } = await run('xdotool', ['search', '--sync', '--onlyvisible', '--pid', String(child.pid)]);
    await run('xdotool', ['windowfocus', '--sync', stdout.trim().split('\n')[0]]);
    await sleep(QUIET_MS);
    const probe = await fieldProbe(env, BARE_FIELD);
    try {
      return await typeKeys(probe);
    } finally {
      probe.stop();
    }
  } finally {
    child.kill();
    await sessionEnded(child.pid);
    await rm(home, { recursive: true, force: true });
  }
}

const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
const ms = (x) => x.toFixed(0);

console.log(`load average at the start: ${(await readFile('/proc/loadavg', 'utf8')).split(' ').slice(0, 3).join(' ')}`);
const results = Object.fromEntries(builds.map((b) => [b.name, []]));
const bare = [];
for (let r = 0; r < ROUNDS; r++) {
  const keys = await bareRound();
  bare.push(keys);
  console.log(`  round ${r + 1} bare window: ${keys.map(ms).join(', ')} ms`);
  for (const b of r % 2 ? [...builds].reverse() : builds) {
    const one = await round(b.dir);
    results[b.name].push(one);
    console.log(
      `  round ${r + 1} ${b.name}: as the field shows ${one.fresh.map(ms).join(', ')} ms; quiet page ${one.quiet.map(ms).join(', ')} ms; ` +
        `the page's longest task meanwhile ${ms(one.task)} ms`,
    );
  }
}
const bareKeys = median(bare.map(mean));
console.log(`bare window, key to its dot, median of ${bare.length} rounds: ${ms(bareKeys)} ms on average`);
for (const b of builds) {
  const rs = results[b.name];
  const first = median(rs.map((x) => x.fresh[0]));
  const firstQuiet = median(rs.map((x) => x.quiet[0]));
  const five = median(rs.map((x) => mean(x.fresh)));
  const worst = median(rs.map((x) => Math.max(...x.fresh)));
  const fiveQuiet = median(rs.map((x) => mean(x.quiet)));
  const task = median(rs.map((x) => x.task));
  console.log(
    `${b.name}, key to its dot on the screen, median of ${rs.length} rounds: first key as the field shows ${ms(first)} ms, ` +
      `first key on the quiet page ${ms(firstQuiet)} ms, ratio ${(first / firstQuiet).toFixed(2)}; ` +
      `first five keys ${ms(five)} ms on average (slowest ${ms(worst)} ms), quiet page ${ms(fiveQuiet)} ms, ratio ${(five / fiveQuiet).toFixed(2)}; ` +
      `the page's longest task while they are typed ${ms(task)} ms; ` +
      `keys 2 to 5 as the field shows ${ms(median(rs.map((x) => mean(x.fresh.slice(1)))))} ms, ` +
      `${(median(rs.map((x) => mean(x.fresh.slice(1)))) / bareKeys).toFixed(2)} of the bare window, the quiet page's ${(fiveQuiet / bareKeys).toFixed(2)} of it`,
  );
}
console.log(`load average at the end: ${(await readFile('/proc/loadavg', 'utf8')).split(' ').slice(0, 3).join(' ')}`);
