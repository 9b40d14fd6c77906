// Runs the flows in lanes: the files that open the real window one after another (two
// WebKit windows on the one X server, with no window manager, could take each other's
// focus), and beside them the Chromium files, a few at a time (each has its own test
// server, home and ports). One file alone leaves the cores idle while it waits on its
// programs; on two cores these lanes keep both busy (the browsers' drawing, in software,
// is most of the work), so more Chromium files at once gain nothing there. Each file's
// report comes whole, in the order the files end, under one plan and one total, and the
// exit code fails when any flow did.
//
//   node run.mjs [--jobs=N] [tests/x.test.mjs ...]
//
// N is how many Chromium files run at once (VELMORAN_E2E_JOBS, 2 by default).
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { pipeline } from 'node:stream/promises';
import { run } from 'node:test';
import { tap } from 'node:test/reporters';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
// The limit is on a whole file, as with `node --test --test-timeout`; files running
// beside each other share the cores and take longer than one alone.
const TIMEOUT = 600000;

const args = process.argv.slice(2);
const jobsArg = args.find((a) => a.startsWith('--jobs='));
const jobs = Number(jobsArg?.slice('--jobs='.length) ?? process.env.VELMORAN_E2E_JOBS ?? 2);
if (!Number.isInteger(jobs) || jobs < 1) throw new Error(`run.mjs: --jobs must be a whole number from 1, not ${jobs}`);
const named = args.filter((a) => !a.startsWith('--'));
const files = named.length
  ? named.map((f) => path.resolve(f))
  : (await readdir(path.join(here, 'tests')))
      .filter((f) => f.endsWith('.test.mjs'))
      .sort()
      .map((f) => path.join(here, 'tests', f));

// A flow opens the real window when it uses the WebKitWebDriver helpers.
const opensWindow = async (file) => /lib\/(window|webdriver)\.mjs['"]/.test(await readFile(file, 'utf8'));
const lanes = { window: [], chromium: [] };
for (const file of files) lanes[(await opensWindow(file)) ? 'window' : 'chromium'].push(file);

// The reports of finished files, handed to the reporter as one stream of events.
const queue = [];
let wake = () => {};
let ended = false;
// Top-level results are numbered in the order their files' reports are handed on.
let topLevel = 0;
const push = (events) => {
  for (const event of events) {
    const { type, data } = event;
    if ((type === 'test:pass' || type === 'test:fail') && data.nesting === 0) event.data = { ...data, testNumber: ++topLevel };
    queue.push(event);
  }
  wake();
};
async function* merged() {
  for (;;) {
    while (queue.length) yield queue.shift();
    if (ended) return;
    await new Promise((r) => (wake = r));
  }
}

const totals = { tests: 0, suites: 0, passed: 0, failed: 0, cancelled: 0, skipped: 0, todo: 0 };
const ROOT_COUNTS = /^(tests|suites|pass|fail|cancelled|skipped|todo|duration_ms) /;

// One file in a run of its own; its events are kept until it ends. The root's own plan,
// totals and summary stay back: the merged report has its own.
async function runFile(file) {
  const events = [];
  let counted = false;
  for await (const event of run({ files: [file], timeout: TIMEOUT, concurrency: 1 })) {
    const { type, data } = event;
    const root = data && data.file === undefined && (data.nesting ?? 0) === 0;
    if (type === 'test:summary' && data.file === undefined) {
      for (const key of Object.keys(totals)) totals[key] += data.counts[key] ?? 0;
      counted = true;
      continue;
    }
    if (root && (type === 'test:plan' || (type === 'test:diagnostic' && ROOT_COUNTS.test(data.message)))) continue;
    events.push(event);
  }
  if (!counted) {
    totals.failed += 1; // a run that ended without its summary counts as a failure
    events.push({ type: 'test:diagnostic', data: { nesting: 0, message: `${path.basename(file)}: no summary` } });
  }
  push(events);
}

// Runs the lane's files, `width` at a time; resolves with its wall time in ms.
async function runLane(list, width) {
  const started = Date.now();
  const pending = [...list];
  const worker = async () => {
    while (pending.length) await runFile(pending.shift());
  };
  await Promise.all(Array.from({ length: Math.min(width, list.length) }, worker));
  return Date.now() - started;
}

const started = Date.now();
// TAP, on a terminal as in a log: it carries the lanes' wall times and each failure whole.
const report = pipeline(merged(), tap, process.stdout);
const [windowMs, chromiumMs] = await Promise.all([runLane(lanes.window, 1), runLane(lanes.chromium, jobs)]);
const seconds = (ms) => `${(ms / 1000).toFixed(1)} s`;
push([
  { type: 'test:plan', data: { nesting: 0, count: topLevel } },
  ...[
    `lane window: ${lanes.window.length} files one at a time, ${seconds(windowMs)}`,
    `lane chromium: ${lanes.chromium.length} files ${jobs} at a time, ${seconds(chromiumMs)}`,
    `tests ${totals.tests}`,
    `suites ${totals.suites}`,
    `pass ${totals.passed}`,
    `fail ${totals.failed}`,
    `cancelled ${totals.cancelled}`,
    `skipped ${totals.skipped}`,
    `todo ${totals.todo}`,
    `duration_ms ${Date.now() - started}`,
  ].map((message) => ({ type: 'test:diagnostic', data: { nesting: 0, message } })),
]);
ended = true;
wake();
await report;
if (totals.failed > 0 || totals.cancelled > 0) process.exitCode = 1;
