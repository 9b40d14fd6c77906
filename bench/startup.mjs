// Window start and memory against a bare WebKitGTK window (bench/bare-window), in
// one run, the programs in turns: from the start of the process to the first call
// through the bridge (the bare window: its first message-handler call), and the
// resident memory of the process and its web processes with the dashboard shown
// after unlocking (1,000 and 10,000 patients) against the bare window with its
// page loaded. With BASELINE_BUILD_DIR set, that build's program is measured in
// the same turns. Figures, never a test. Needs DISPLAY.
// Run from e2e/: node ../bench/startup.mjs
import path from 'node:path';

import { buildDir } from '../e2e/lib/env.mjs';
import { sessionEnded, sessionMembers, spawnInSession } from '../e2e/lib/processes.mjs';
import { newSession, startWebDriver } from '../e2e/lib/webdriver.mjs';
import { median, PASSWORD, processesOfHome, removeTemplates, residentMiB, seededEnv } from './seeded.mjs';

if (!process.env.DISPLAY) {
  console.log('startup: skipped (no DISPLAY)');
  process.exit(0);
}
const ROUNDS = Number(process.env.ROUNDS ?? 7);
const MEMORY_ROUNDS = Number(process.env.MEMORY_ROUNDS ?? 3);
const SIZES = (process.env.PATIENTS ?? '1000,10000').split(',').map(Number);
const builds = [{ name: 'this build', dir: buildDir }];
if (process.env.BASELINE_BUILD_DIR) builds.push({ name: 'baseline', dir: path.resolve(process.env.BASELINE_BUILD_DIR) });
const bare = path.join(buildDir, 'bench', 'velmoran-bare-window');
const settle = (ms) => new Promise((r) => setTimeout(r, ms));

// Starts `binary`, resolves when its output has a line matching `ready`: { ms, child }.
async function startUntil(binary, args, env, ready) {
  const t0 = performance.now();
  const child = spawnInSession(binary, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  child.stderr.resume();
  let out = '';
  child.stdout.setEncoding('utf8');
  const ms = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${binary}: no ${ready} within 60 s:\n${out}`)), 60000);
    child.stdout.on('data', (d) => {
      out += d;
      if (ready.test(out)) {
        clearTimeout(timer);
        resolve(performance.now() - t0);
      }
    });
  });
  return { ms, child };
}

async function stop(child) {
  child.kill('SIGTERM');
  await sessionEnded(child.pid);
}

async function programStart(dir) {
  const { env } = await seededEnv(SIZES[0]);
  const { ms, child } = await startUntil(path.join(dir, 'velmoran'), [], env, /Page connected to the bridge/);
  await stop(child);
  return ms;
}

async function bareWindow() {
  const { env } = await seededEnv(SIZES[0]);
  const { ms, child } = await startUntil(bare, [], env, /bare-window first call/);
  await settle(1500);
  const mib = await residentMiB(await sessionMembers(child.pid));
  await stop(child);
  return { ms, mib };
}

// The program through the driver: unlocked, the dashboard shown and quiet, then its memory.
async function programMemory(dir, patients) {
  const { home, env } = await seededEnv(patients);
  const driver = await startWebDriver(env);
  try {
    const session = await newSession(driver.base, path.join(dir, 'velmoran'), ['--automation']);
    try {
      for (let i = 0; i < 1200 && !(await session.execute('return !!window.__velmoranPage')); i++) await settle(50);
      const ok = await session.executeAsync(
        `const done = arguments[arguments.length - 1];
         window.__velmoranPage.invokeCommand('init_database', { password: arguments[0] }).then(() => done(true), (e) => done(JSON.stringify(e)));`,
        [PASSWORD],
      );
      if (ok !== true) throw new Error(`unlock: ${ok}`);
      // The gate shows the dashboard once the page knows the store is open: a reload asks it.
      await session.execute('location.reload()');
      for (let i = 0; i < 1200; i++) {
        const [e] = await session.findAll('//*[normalize-space(text())="Heutige Termine"]');
        if (e) break;
        await settle(50);
      }
      await settle(3000); // the reads and their rendering done
      return await residentMiB(await processesOfHome(home, ['WebKitWebDriver']));
    } finally {
      await session.close().catch(() => {});
    }
  } finally {
    await driver.stop();
  }
}

try {
  const starts = Object.fromEntries(builds.map((b) => [b.name, []]));
  const bareStarts = [];
  const bareMemory = [];
  for (let round = 0; round < ROUNDS; round++) {
    const order = round % 2 ? ['bare', ...builds] : [...builds, 'bare'];
    for (const b of order) {
      if (b === 'bare') {
        const r = await bareWindow();
        bareStarts.push(r.ms);
        bareMemory.push(r.mib);
      } else {
        starts[b.name].push(await programStart(b.dir));
      }
    }
  }
  const bareStart = median(bareStarts);
  console.log(`bare WebKitGTK window: start to first call ${bareStart.toFixed(0)} ms, resident ${median(bareMemory).toFixed(0)} MiB`);
  for (const b of builds) {
    const s = median(starts[b.name]);
    console.log(
      `${b.name}: window start to first bridge call ${s.toFixed(0)} ms = ${(s / bareStart).toFixed(2)} x the bare window (goal <= 1.2)`,
    );
  }
  for (const patients of SIZES) {
    const mem = Object.fromEntries(builds.map((b) => [b.name, []]));
    const bareNow = [];
    for (let round = 0; round < MEMORY_ROUNDS; round++) {
      for (const b of builds) mem[b.name].push(await programMemory(b.dir, patients));
      bareNow.push((await bareWindow()).mib);
    }
    const floor = median(bareNow);
    for (const b of builds) {
      const m = median(mem[b.name]);
      console.log(
        `${b.name}, ${patients} patients: resident after the dashboard ${m.toFixed(0)} MiB / bare window ${floor.toFixed(0)} MiB = ${(m / floor).toFixed(2)} (goal <= 1.3)`,
      );
    }
  }
} finally {
  await removeTemplates();
}
