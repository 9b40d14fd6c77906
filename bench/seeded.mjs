// A seeded practice for the window and screen benchmarks: filled once per size by
// velmoran-bench-fill into a template home, then copied into each run's own home.
import { execFile } from 'node:child_process';
import { access, cp, mkdir, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';

import { buildDir, isolatedEnv } from '../e2e/lib/env.mjs';
import { request } from '../e2e/lib/webdriver.mjs';

export const PASSWORD = 'messung-2024-start';
const templates = new Map();
const run = promisify(execFile);

// What the fill tool makes; raise it when the tool fills differently.
const FILL_VERSION = 3; // the practice carries the indexes of this version

// The template home holding `patients` patients, filled on first use and kept in
// the build folder for later runs of the same day. Without
// fsync (eatmydata, where installed) the fill takes a fraction of the time;
// what is measured later runs on a copy, with fsync as usual.
export async function template(patients) {
  if (templates.has(patients)) return templates.get(patients);
  const fill = path.join(buildDir, 'bench', 'velmoran-bench-fill');
  const now = new Date();
  const stamp = `${FILL_VERSION} ${now.getFullYear()}-${now.getMonth() + 1}-${now.getDate()}`; // today's appointments
  const home = path.join(buildDir, 'bench', `practice-${patients}`);
  const done = await readFile(path.join(home, 'filled'), 'utf8').catch(() => '');
  if (done !== stamp) {
    await rm(home, { recursive: true, force: true });
    await mkdir(home, { recursive: true });
    const started = Date.now();
    const eatmydata = await access('/usr/bin/eatmydata').then(
      () => true,
      () => false,
    );
    await run(eatmydata ? '/usr/bin/eatmydata' : fill, [...(eatmydata ? [fill] : []), PASSWORD, String(patients)], {
      env: { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, 'data') },
      maxBuffer: 1 << 24,
    });
    await writeFile(path.join(home, 'filled'), stamp);
    console.error(`filled ${patients} patients in ${((Date.now() - started) / 1000).toFixed(1)} s`);
  }
  templates.set(patients, home);
  return home;
}

// A fresh isolated home (env as the flows use it) holding a copy of the template's data.
export async function seededEnv(patients, extra = {}) {
  const tmpl = await template(patients);
  const { home, env } = await isolatedEnv(extra);
  await cp(path.join(tmpl, 'data'), path.join(home, 'data'), { recursive: true });
  return { home, env };
}

// In the real window (a WebDriver `session` of the program): long scripts may run, the
// password is typed into the unlock form, and `find` looks up an element by XPath, asked
// again every 50 ms until it is there (at most `tries` times). Resolves with `find` and the
// "Entsperren" button, not yet clicked.
export async function typedUnlock(driver, session, tries) {
  await request(driver.base, 'POST', `/session/${session.id}/timeouts`, { script: 300000 });
  const find = async (xpath) => {
    for (let i = 0; i < tries; i++) {
      const [e] = await session.findAll(xpath);
      if (e) return e;
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error(`not found: ${xpath}`);
  };
  const field = await find(`//input[@id=//label[normalize-space(text())="Passwort"]/@for]`);
  await session.type(field, PASSWORD);
  return { find, button: await find(`//button[.//*[normalize-space(text())="Entsperren"]]`) };
}

export function removeTemplates() {
  templates.clear(); // the filled homes stay in the build folder for the next run
}

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Resident memory of a set of processes, in MiB (each process's VmRSS summed).
export async function residentMiB(pids) {
  let kib = 0;
  for (const pid of pids) {
    try {
      const m = /VmRSS:\s+(\d+) kB/.exec(await readFile(`/proc/${pid}/status`, 'utf8'));
      if (m) kib += Number(m[1]);
    } catch {
      /* ended meanwhile */
    }
  }
  return kib / 1024;
}

export { readdir };

// The processes that run with HOME `home` (a run's own home: the program and its
// web processes), except those named in `except` (as /proc/PID/comm has them).
export async function processesOfHome(home, except = []) {
  const out = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const environ = await readFile(`/proc/${entry}/environ`, 'utf8');
      if (!environ.split('\0').includes(`HOME=${home}`)) continue;
      const comm = (await readFile(`/proc/${entry}/comm`, 'utf8')).trim();
      if (!except.includes(comm)) out.push(Number(entry));
    } catch {
      /* ended meanwhile, or not ours to read */
    }
  }
  return out;
}
