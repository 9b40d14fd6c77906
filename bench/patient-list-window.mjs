// The first patient list after unlocking in the real window, at 1,000 and 10,000
// patients (PATIENTS=...), a practice filled as the database benchmarks fill it:
// get_patients through the page's transport (the window's bridge: the call's
// message, the command, the reply's text handed back and parsed in the page), timed
// in the page from the call to its value; then "Patienten" clicked to the frame
// after the first card, and once more from the dashboard. Against one SQLCipher
// key derivation (PBKDF2-HMAC-SHA512, 256,000 rounds, OpenSSL's as SQLCipher's),
// taken in each round right after the window's figures, so that the machine's load
// meets both alike. With
// BASELINE_BUILD_DIR set, that build's window is measured in the same run, the two
// in turns, and the ratios printed. Figures, never a test.
// Run from e2e/: node ../bench/patient-list-window.mjs (VELMORAN_BUILD_DIR as for the flows).
import { pbkdf2Sync, randomBytes } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import path from 'node:path';

import { buildDir } from '../e2e/lib/env.mjs';
import { newSession, startWebDriver } from '../e2e/lib/webdriver.mjs';
import { median, removeTemplates, seededEnv, typedUnlock } from './seeded.mjs';

const SIZES = (process.env.PATIENTS ?? '1000,10000').split(',').map(Number);
const ROUNDS = Number(process.env.ROUNDS ?? 5);
const CALLS = 5;
const builds = [{ name: 'this build', dir: buildDir }];
if (process.env.BASELINE_BUILD_DIR) builds.push({ name: 'baseline', dir: path.resolve(process.env.BASELINE_BUILD_DIR) }); // calls of get_patients per round: the first, then the same read again

function derivationMs() {
  const salt = randomBytes(16);
  const t = performance.now();
  pbkdf2Sync('benchmark-passphrase', salt, 256000, 32, 'sha512');
  return performance.now() - t;
}

// Resolves once <main> has not changed for `quiet` ms: the dashboard's reads are answered.
const SETTLED = `
  const [quiet, done] = arguments;
  let last = null, since = performance.now();
  const tick = () => {
    const t = document.querySelector('main')?.innerText ?? '';
    if (t !== last) { last = t; since = performance.now(); }
    if (t && performance.now() - since >= quiet) done(t.length);
    else setTimeout(tick, 50);
  };
  tick();
`;

// The calls through the page's transport, each from the call to its parsed value.
const CALLS_SCRIPT = `
  const [calls, done] = arguments;
  (async () => {
    const times = [];
    let count = 0;
    for (let i = 0; i < calls; i++) {
      const t = performance.now();
      const list = await window.__velmoranPage.invokeCommand('get_patients', {});
      times.push(performance.now() - t);
      count = list.length;
    }
    done({ times, count });
  })().catch((e) => done({ error: String(e) }));
`;

// "Patienten" clicked: from the click's event to the frame after the first card entered the document.
const CLICK_SCRIPT = `
  const [link, done] = arguments;
  let clicked = 0;
  const observer = new MutationObserver(() => {
    if (!clicked || !document.querySelector('[data-testid=patient-card]')) return;
    observer.disconnect();
    requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - clicked)));
  });
  observer.observe(document, { subtree: true, childList: true });
  document.addEventListener('click', () => (clicked ||= performance.now()), true);
  setTimeout(() => link.click(), 0);
`;

async function windowRound(dir, patients) {
  const { env } = await seededEnv(patients);
  const driver = await startWebDriver(env);
  try {
    const session = await newSession(driver.base, path.join(dir, 'velmoran'), ['--automation']);
    try {
      const { find, button } = await typedUnlock(driver, session, 1200);
      await session.click(button);
      const link = await find(`//a[normalize-space(.)="Patienten"]`);
      await session.executeAsync(SETTLED, [1000]);
      const calls = await session.executeAsync(CALLS_SCRIPT, [CALLS]);
      if (calls.error) throw new Error(calls.error);
      if (calls.count !== patients) throw new Error(`${calls.count} patients listed, ${patients} filled`);
      const click = await session.executeAsync(CLICK_SCRIPT, [{ 'element-6066-11e4-a52e-4f735466cecf': link }]);
      // Once more, the screen's code loaded: from the dashboard back to the list.
      await session.click(await find(`//a[normalize-space(.)="Dashboard"]`));
      await session.executeAsync(SETTLED, [1000]);
      const clickAgain = await session.executeAsync(CLICK_SCRIPT, [{ 'element-6066-11e4-a52e-4f735466cecf': link }]);
      return { first: calls.times[0], again: median(calls.times.slice(1)), click, clickAgain };
    } finally {
      await session.close().catch(() => {});
    }
  } finally {
    await driver.stop();
  }
}

const spread = (xs) => `${median(xs).toFixed(1)} (${Math.min(...xs).toFixed(1)}–${Math.max(...xs).toFixed(1)})`;
const load = async () => (await readFile('/proc/loadavg', 'utf8')).split(' ').slice(0, 3).join(' ');

console.log(`load average at the start: ${await load()}`);
try {
  for (const patients of SIZES) {
    const byBuild = new Map(builds.map((b) => [b.name, []]));
    for (let round = 0; round < ROUNDS; round++) {
      for (const b of round % 2 ? [...builds].reverse() : builds) {
        const r = await windowRound(b.dir, patients);
        byBuild.get(b.name).push({ ...r, kdf: derivationMs() });
      }
    }
    for (const b of builds) {
      const rounds = byBuild.get(b.name);
      const kdf = rounds.map((r) => r.kdf);
      const ratio = (key) => rounds.map((r) => r[key] / r.kdf);
      const rs = (key) =>
        ratio(key)
          .map((x) => x.toFixed(3))
          .join(', ');
      console.log(`${b.name}, ${patients} patients, ${ROUNDS} rounds; key derivation ${spread(kdf)} ms`);
      console.log(
        `  first get_patients through the bridge: ${spread(rounds.map((r) => r.first))} ms, ` +
          `${median(ratio('first')).toFixed(3)} of a derivation (rounds ${rs('first')}; goal <= 0.1)`,
      );
      console.log(
        `  get_patients again: ${spread(rounds.map((r) => r.again))} ms, ${median(ratio('again')).toFixed(3)} of a derivation (rounds ${rs('again')})`,
      );
      console.log(
        `  "Patienten" clicked to the first card shown: ${spread(rounds.map((r) => r.click))} ms, ` +
          `${median(ratio('click')).toFixed(3)} of a derivation (rounds ${rs('click')})`,
      );
      console.log(
        `  again, from the dashboard: ${spread(rounds.map((r) => r.clickAgain))} ms, ` +
          `${median(ratio('clickAgain')).toFixed(3)} of a derivation (rounds ${rs('clickAgain')})`,
      );
    }
    if (builds.length > 1) {
      const m = (name, key) => median(byBuild.get(name).map((r) => r[key]));
      const against = (key) => (m(builds[0].name, key) / m(builds[1].name, key)).toFixed(2);
      console.log(
        `  this build / baseline: first call ${against('first')}, again ${against('again')}, clicked to the first card ${against('click')}`,
      );
    }
  }
} finally {
  removeTemplates();
}
console.log(`load average at the end: ${await load()}`);
