// The dashboard after unlocking, at 1,000, 10,000 and 50,000 patients (a practice
// filled as the database benchmarks fill it, with today's appointments): from the
// click on "Entsperren" until the frame that shows the dashboard's final text is on
// the screen, measured in the page, and the bytes of the replies read meanwhile. In
// the real window also on the screen itself: an outside probe (velmoran-screen-probe)
// watches the X screen's pixels, and the time is the click's until the first picture
// of the settled dashboard. In Chromium against the
// test server and in the real window through WebKitWebDriver; the window's starts
// find the GL shaders an earlier start compiled, as a user's machine keeps them, and
// a first start on the machine is reported apart. With
// BASELINE_BUILD_DIR set, that build's programs are measured in the same run,
// the two in turns, and the ratios printed. Figures, never a test.
// Run from e2e/: node ../bench/dashboard.mjs (VELMORAN_BUILD_DIR as for the flows).
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { cp, readFile } from 'node:fs/promises';
import path from 'node:path';

import { launchChromium, pageContext } from '../e2e/lib/chromium.mjs';
import { buildDir } from '../e2e/lib/env.mjs';
import { sessionEnded, spawnInSession } from '../e2e/lib/processes.mjs';
import { newSession, startWebDriver } from '../e2e/lib/webdriver.mjs';
import { eachLine } from './screen-probe/lines.mjs';
import { median, PASSWORD, removeTemplates, seededEnv, typedUnlock } from './seeded.mjs';

const SIZES = (process.env.PATIENTS ?? '1000,10000,50000').split(',').map(Number);
const ROUNDS = Number(process.env.ROUNDS ?? 5);
const WINDOW_ROUNDS = Number(process.env.WINDOW_ROUNDS ?? 3);
// Also starts without compiled shaders, as the first start on a machine without a GPU.
const FIRST_START_ROUNDS = Math.min(WINDOW_ROUNDS, Number(process.env.FIRST_START_ROUNDS ?? 1));
// With SECOND_PROBE=1 a second reader of the screen (velmoran-screen-poll, a tight loop of
// whole-screen reads) watches beside the probe, and its figure is printed beside the probe's.
const SECOND_PROBE = process.env.SECOND_PROBE === '1';
const builds = [{ name: 'this build', dir: buildDir }];
if (process.env.BASELINE_BUILD_DIR) builds.push({ name: 'baseline', dir: path.resolve(process.env.BASELINE_BUILD_DIR) });

// In the page, before the click: resolves with the time from the click on
// "Entsperren" until <main> shows `want` on the screen, or, without `want`, until
// its last change once it has not changed for `quiet` ms (the final text, for
// later rounds). On the screen: the rendering update after the change paints it,
// and the engine starts the next one only once that frame has been painted and
// handed to the screen (WebKit waits for its painting workers and compositor), so
// the start of the second animation frame after the change is when it shows, late
// by at most one frame interval. The end of the first rendering update would be
// too early where painting runs beside the page's thread, as in WebKitGTK.
const PROBE = `
  const [want, quiet, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
  let clicked = 0, last = '', lastChange = 0;
  document.addEventListener('click', (e) => {
    if (!clicked && e.target.closest && e.target.closest('button')?.textContent.includes('Entsperren')) clicked = performance.now();
  }, true);
  const text = () => document.querySelector('main')?.innerText ?? '';
  const shown = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const check = async () => {
    if (!clicked) return;
    const t = text();
    if (want !== null) {
      if (t !== want) return;
      observer.disconnect();
      const seen = performance.now();
      await shown();
      done({ ms: performance.now() - clicked, seen: seen - clicked, text: t, clickedAt: performance.timeOrigin + clicked });
    } else if (t !== last) {
      last = t;
      lastChange = performance.now();
    }
  };
  const observer = new MutationObserver(check);
  observer.observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
  if (want === null) {
    const poll = setInterval(() => {
      check();
      if (lastChange && performance.now() - lastChange > quiet && last) {
        clearInterval(poll);
        observer.disconnect();
        done({ ms: lastChange - clicked, text: last, clickedAt: performance.timeOrigin + clicked });
      }
    }, 50);
  }
`;

async function startServer(dir, env) {
  const child = spawnInSession(path.join(dir, 'velmoran-testserver'), [], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  let out = '';
  child.stdout.setEncoding('utf8');
  child.stderr.resume();
  const { origin, token } = await new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      out += d;
      const m = /listening (http:\/\/127\.0\.0\.1:\d+)\/ token ([0-9a-f]+)/.exec(out);
      if (m) resolve({ origin: m[1], token: m[2] });
    });
    child.on('exit', (code) => reject(new Error(`test server ended (${code})`)));
  });
  return {
    origin,
    token,
    async stop() {
      child.stdin.end();
      await sessionEnded(child.pid);
    },
  };
}

// One unlock in Chromium: { ms, bytes, text }.
async function chromiumRound(browser, dir, patients, want) {
  const { env } = await seededEnv(patients);
  const server = await startServer(dir, env);
  const { context } = await pageContext(browser, server);
  const page = await context.newPage();
  page.setDefaultTimeout(120000);
  try {
    await page.goto(server.origin + '/');
    await page.getByLabel('Passwort', { exact: true }).fill(PASSWORD);
    const bodies = [];
    let counting = false;
    page.on('response', (r) => {
      if (counting && r.url().endsWith('/__velmoran/invoke'))
        bodies.push(
          r.body().then(
            (b) => b.length,
            () => 0,
          ),
        );
    });
    const probe = page.evaluate(
      ([script, w, q]) => new Promise((resolve) => new Function(script).call(null, w, q, resolve)),
      [PROBE, want, 2000],
    );
    counting = true;
    await page.getByRole('button', { name: 'Entsperren' }).click();
    const result = await probe;
    counting = false;
    const bytes = (await Promise.all(bodies)).reduce((a, b) => a + b, 0);
    return { ...result, bytes };
  } finally {
    await context.close();
    await server.stop();
  }
}

// The outside probe on the window's X screen, watching from `ready` on. settle(after)
// resolves, once the screen has changed at or after `after` (the click, ms since the
// epoch) and has then been still for `quiet` ms, with the pictures seen:
// [{ at (ms since the epoch), all, rest }], `rest` the screen without `mask`
// ([x, y, w, h] on the screen: where the unlock's notice shows); it rejects where the
// screen did not settle after the click. With `second` also the second reader
// (velmoran-screen-poll), whose pictures come as `second`.
async function startScreenProbe(env, mask, { quiet = 1500, second = false } = {}) {
  const tool = path.join(buildDir, 'bench', 'velmoran-screen-probe');
  if (!existsSync(tool)) return null;
  const lines = (child, onLine) =>
    new Promise((resolve, reject) => {
      eachLine(child, (line) => (line[0] === 'ready' ? resolve() : onLine(line)));
      child.on('exit', (code) => reject(new Error(`screen probe ended (${code})`)));
    });
  const child = spawn(tool, [String(quiet), '20000', ...mask.map((v) => String(Math.round(v)))], {
    env,
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const frames = [];
  let unsettled = false;
  const ended = new Promise((resolve) => child.on('exit', resolve));
  await lines(child, (line) => {
    if (line[0] === 'unsettled') unsettled = true;
    else frames.push({ at: Number(line[0]), all: line[1], rest: line[2] });
  });
  let poller = null;
  const polled = [];
  if (second) {
    poller = spawn(path.join(buildDir, 'bench', 'velmoran-screen-poll'), [], { env, stdio: ['pipe', 'pipe', 'inherit'] });
    await lines(poller, (line) => polled.push({ at: Number(line[0]), all: line[1] }));
  }
  return {
    async settle(after) {
      child.stdin.end(`settle ${after}\n`);
      const code = await ended;
      if (poller) {
        const stopped = new Promise((resolve) => poller.on('exit', resolve));
        poller.stdin.end();
        await stopped;
      }
      if (code !== 0 || unsettled) throw new Error(`the screen did not settle after the click (probe status ${code})`);
      return { frames, second: polled };
    },
  };
}

// When the settled picture (`key` "all": the whole screen; "rest": without the
// notice) first showed after `clickedAt`: ms after the click; undefined where the
// screen after the click never differed from the one before it.
function onScreen(frames, clickedAt, key) {
  const before = frames.filter((f) => f.at < clickedAt).at(-1);
  const after = frames.filter((f) => f.at >= clickedAt);
  if (!after.length) return undefined;
  const final = after.at(-1)[key];
  if (before && before[key] === final) return undefined;
  return after.find((f) => f[key] === final).at - clickedAt;
}

// Where the notices show on the screen: the top right, one notice high, from as far
// left as a notice's entrance swings past its place (a fifth of its width) and its shadow
// reaches, to the window's right edge; in the window at the screen's origin as the
// program opens it without a window manager.
const NOTICE_AREA = `
  const r = document.querySelector('.mantine-Notifications-root[data-position="top-right"]')?.getBoundingClientRect();
  const right = r ? r.right : innerWidth - 16, left = r && r.width ? r.left : right - 400;
  const from = left - (right - left) / 4 - 32;
  return [screenX + from, screenY, innerWidth - from, 140];
`;

// One unlock in the real window: { ms, screen, text, shaders }. With `shaders`, the folder of
// compiled GL shaders an earlier start left, as every start after the first finds it.
async function windowRound(dir, patients, want, shaders) {
  const { home, env } = await seededEnv(patients);
  if (shaders && existsSync(shaders)) await cp(shaders, path.join(home, 'cache', 'mesa_shader_cache'), { recursive: true });
  const driver = await startWebDriver(env);
  try {
    const session = await newSession(driver.base, path.join(dir, 'velmoran'), ['--automation']);
    try {
      const { button } = await typedUnlock(driver, session, 600);
      // The probe runs while the driver waits for its answer; the click goes through the page meanwhile.
      const script = `${PROBE}
        const btn = arguments[2];
        setTimeout(() => btn.click(), 0);`;
      const mask = await session.execute(NOTICE_AREA);
      if (process.env.SCREEN_PROBE_DUMP) console.error(`  notice area ${mask}`);
      const screen = want === null ? null : await startScreenProbe(env, mask, { second: SECOND_PROBE });
      const result = await session.executeAsync(script, [want, 2000, { 'element-6066-11e4-a52e-4f735466cecf': button }]);
      const shaderDir = path.join(home, 'cache', 'mesa_shader_cache');
      if (!screen) return { ...result, shaders: shaderDir };
      const { frames, second } = await screen.settle(result.clickedAt);
      const figures = {
        screen: onScreen(frames, result.clickedAt, 'rest'),
        withNotice: onScreen(frames, result.clickedAt, 'all'),
        second: SECOND_PROBE ? onScreen(second, result.clickedAt, 'all') : undefined,
      };
      // A round without its figure on the screen is no round: the benchmark fails.
      if (figures.screen === undefined || figures.withNotice === undefined || (SECOND_PROBE && figures.second === undefined))
        throw new Error(`no on-screen figure for this round (${frames.length} pictures seen, ${second.length} by the second reader)`);
      return { ...result, ...figures, frames: frames.length, shaders: shaderDir };
    } finally {
      await session.close().catch(() => {});
    }
  } finally {
    await driver.stop();
  }
}

// The median with the spread of the rounds: "m (min–max)".
const spread = (xs) => `${median(xs).toFixed(0)} (${Math.min(...xs).toFixed(0)}–${Math.max(...xs).toFixed(0)})`;

function report(label, results) {
  // With the moment the page held the final text: the rest is the engine's painting and compositing.
  // Where the outside probe watched, the time the settled picture first reached the screen leads.
  const line = (r) => {
    const page = `page ${spread(r.map((x) => x.ms))} ms, text final at ${median(r.map((x) => x.seen)).toFixed(0)} ms`;
    if (r[0].screen === undefined) return page;
    const rounds = (key) => r.map((x) => x[key].toFixed(0)).join(', ');
    const second = SECOND_PROBE ? `; second reader, whole screen ${spread(r.map((x) => x.second))} ms, rounds ${rounds('second')}` : '';
    return `on the screen ${spread(r.map((x) => x.screen))} ms, rounds ${rounds('screen')} (with the notice settled ${spread(r.map((x) => x.withNotice))} ms, rounds ${rounds('withNotice')}${second}; ${page})`;
  };
  for (const [patients, byBuild] of results) {
    const parts = builds.map((b) => `${b.name} ${line(byBuild[b.name])}`);
    let ratio = '';
    if (builds.length > 1) {
      const key = byBuild[builds[0].name][0].screen !== undefined ? 'screen' : 'ms';
      const m = (b) => median(byBuild[b.name].map((x) => x[key]));
      ratio = `, ratio ${(m(builds[0]) / m(builds[1])).toFixed(2)}${key === 'screen' ? ' on the screen' : ''}`;
    }
    const bytes = byBuild[builds[0].name][0].bytes;
    const bytesText =
      bytes === undefined
        ? ''
        : `; read ${builds.map((b) => `${b.name} ${(median(byBuild[b.name].map((x) => x.bytes)) / 1e6).toFixed(3)} MB`).join(', ')}`;
    console.log(
      `${label}, ${patients} patients: click "Entsperren" to dashboard settled, median (min–max) of ${byBuild[builds[0].name].length} rounds: ${parts.join(', ')}${ratio}${bytesText}`,
    );
  }
}

console.log(`load average at the start: ${(await readFile('/proc/loadavg', 'utf8')).split(' ').slice(0, 3).join(' ')}`);
const browser = await launchChromium();
try {
  const chromium = new Map();
  const windows = new Map();
  const firstStarts = new Map();
  for (const patients of SIZES) {
    // The final text of each build's dashboard, from a first unlock; later rounds wait for exactly it.
    const finals = {};
    for (const b of builds) finals[b.name] = (await chromiumRound(browser, b.dir, patients, null)).text;
    if (builds.length > 1 && finals[builds[0].name] !== finals[builds[1].name])
      console.log(
        `NOTE: the dashboards differ at ${patients} patients:\n--- ${builds[0].name}\n${finals[builds[0].name]}\n--- ${builds[1].name}\n${finals[builds[1].name]}`,
      );
    const c = Object.fromEntries(builds.map((b) => [b.name, []]));
    for (let round = 0; round < ROUNDS; round++)
      for (const b of round % 2 ? [...builds].reverse() : builds) {
        c[b.name].push(await chromiumRound(browser, b.dir, patients, finals[b.name]));
        console.error(`  Chromium ${patients} ${b.name}: ${c[b.name].at(-1).ms.toFixed(0)} ms, ${c[b.name].at(-1).bytes} bytes`);
      }
    chromium.set(patients, c);
    if (process.env.DISPLAY) {
      // The window's own final text (its fonts may break lines elsewhere), from a first start
      // ever, whose compiled shaders the later starts find as a user's machine keeps them.
      const shaders = {};
      for (const b of builds) ({ text: finals[b.name], shaders: shaders[b.name] } = await windowRound(b.dir, patients, null));
      const w = Object.fromEntries(builds.map((b) => [b.name, []]));
      const first = Object.fromEntries(builds.map((b) => [b.name, []]));
      for (let round = 0; round < WINDOW_ROUNDS; round++)
        for (const b of round % 2 ? [...builds].reverse() : builds) {
          w[b.name].push(await windowRound(b.dir, patients, finals[b.name], shaders[b.name]));
          const last = w[b.name].at(-1);
          console.error(
            `  window ${patients} ${b.name}: page ${last.ms.toFixed(0)} ms, screen ${last.screen.toFixed(0)} ms, with the notice ${last.withNotice.toFixed(0)} ms${SECOND_PROBE ? `, second reader ${last.second.toFixed(0)} ms` : ''}`,
          );
          if (round < FIRST_START_ROUNDS) {
            first[b.name].push(await windowRound(b.dir, patients, finals[b.name]));
            console.error(`  window ${patients} ${b.name}, first start: ${first[b.name].at(-1).ms.toFixed(0)} ms`);
          }
        }
      windows.set(patients, w);
      if (FIRST_START_ROUNDS) firstStarts.set(patients, first);
    }
  }
  report('Chromium', chromium);
  if (windows.size) {
    report('real window', windows);
    if (firstStarts.size) report('real window, first start on the machine (no compiled shaders yet)', firstStarts);
  } else console.log('real window: skipped (no DISPLAY)');
  console.log(`load average at the end: ${(await readFile('/proc/loadavg', 'utf8')).split(' ').slice(0, 3).join(' ')}`);
} finally {
  await browser.close();
  await removeTemplates();
}
