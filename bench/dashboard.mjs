// The dashboard after unlocking, at 1,000 and 10,000 patients (a practice filled as
// the database benchmarks fill it, with today's appointments): from the click on
// "Entsperren" until the frame that shows the dashboard's final text is on the
// screen, measured in the page, and the bytes of the replies read meanwhile. In Chromium against the
// test server and in the real window through WebKitWebDriver; the window's starts
// find the GL shaders an earlier start compiled, as a user's machine keeps them, and
// a first start on the machine is reported apart. With
// BASELINE_BUILD_DIR set, that build's programs are measured in the same run,
// the two in turns, and the ratios printed. Figures, never a test.
// Run from e2e/: node ../bench/dashboard.mjs (VELMORAN_BUILD_DIR as for the flows).
import { existsSync } from 'node:fs';
import { cp } from 'node:fs/promises';
import path from 'node:path';

import { launchChromium, pageContext } from '../e2e/lib/chromium.mjs';
import { buildDir } from '../e2e/lib/env.mjs';
import { sessionEnded, spawnInSession } from '../e2e/lib/processes.mjs';
import { newSession, request, startWebDriver } from '../e2e/lib/webdriver.mjs';
import { median, PASSWORD, removeTemplates, seededEnv } from './seeded.mjs';

const SIZES = (process.env.PATIENTS ?? '1000,10000').split(',').map(Number);
const ROUNDS = Number(process.env.ROUNDS ?? 5);
const WINDOW_ROUNDS = Number(process.env.WINDOW_ROUNDS ?? 3);
// Also starts without compiled shaders, as the first start on a machine without a GPU.
const FIRST_START_ROUNDS = Math.min(WINDOW_ROUNDS, Number(process.env.FIRST_START_ROUNDS ?? 1));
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
      done({ ms: performance.now() - clicked, seen: seen - clicked, text: t });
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
        done({ ms: lastChange - clicked, text: last });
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

// One unlock in the real window: { ms, text, shaders }. With `shaders`, the folder of
// compiled GL shaders an earlier start left, as every start after the first finds it.
async function windowRound(dir, patients, want, shaders) {
  const { home, env } = await seededEnv(patients);
  if (shaders && existsSync(shaders)) await cp(shaders, path.join(home, 'cache', 'mesa_shader_cache'), { recursive: true });
  const driver = await startWebDriver(env);
  try {
    const session = await newSession(driver.base, path.join(dir, 'velmoran'), ['--automation']);
    try {
      await request(driver.base, 'POST', `/session/${session.id}/timeouts`, { script: 300000 });
      const find = async (xpath) => {
        for (let i = 0; i < 600; i++) {
          const [e] = await session.findAll(xpath);
          if (e) return e;
          await new Promise((r) => setTimeout(r, 50));
        }
        throw new Error(`not found: ${xpath}`);
      };
      const field = await find(`//input[@id=//label[normalize-space(text())="Passwort"]/@for]`);
      await session.type(field, PASSWORD);
      const button = await find(`//button[.//*[normalize-space(text())="Entsperren"]]`);
      // The probe runs while the driver waits for its answer; the click goes through the page meanwhile.
      const script = `${PROBE}
        const btn = arguments[2];
        setTimeout(() => btn.click(), 0);`;
      const result = await session.executeAsync(script, [want, 2000, { 'element-6066-11e4-a52e-4f735466cecf': button }]);
      return { ...result, shaders: path.join(home, 'cache', 'mesa_shader_cache') };
    } finally {
      await session.close().catch(() => {});
    }
  } finally {
    await driver.stop();
  }
}

function report(label, results) {
  // With the moment the page held the final text: the rest is the engine's painting and compositing.
  const line = (r) => `${median(r.map((x) => x.ms)).toFixed(0)} ms (text final at ${median(r.map((x) => x.seen)).toFixed(0)} ms)`;
  for (const [patients, byBuild] of results) {
    const parts = builds.map((b) => `${b.name} ${line(byBuild[b.name])}`);
    let ratio = '';
    if (builds.length > 1)
      ratio = `, ratio ${(median(byBuild[builds[0].name].map((x) => x.ms)) / median(byBuild[builds[1].name].map((x) => x.ms))).toFixed(2)}`;
    const bytes = byBuild[builds[0].name][0].bytes;
    const bytesText =
      bytes === undefined
        ? ''
        : `; read ${builds.map((b) => `${b.name} ${(median(byBuild[b.name].map((x) => x.bytes)) / 1e6).toFixed(3)} MB`).join(', ')}`;
    console.log(`${label}, ${patients} patients: click "Entsperren" to dashboard settled, median: ${parts.join(', ')}${ratio}${bytesText}`);
  }
}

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
          console.error(`  window ${patients} ${b.name}: ${w[b.name].at(-1).ms.toFixed(0)} ms`);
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
} finally {
  await browser.close();
  await removeTemplates();
}
