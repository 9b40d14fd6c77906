// Page figures in Chromium against the test server, as ratios against the host's
// own read: the week view with 300 appointments and the month view with 1,200
// (from the click to the last block painted, over get_termine_by_date_range for
// the same range), and the session list with 5,000 sessions (filter and search
// change to repaint). Run: cd e2e && node ../bench/screens.mjs
import { invoke, localIso } from '../e2e/lib/app.mjs';
import { startPageSession } from '../e2e/lib/chromium.mjs';

const iso = localIso;
const plusDays = (d, n) => new Date(d.getFullYear(), d.getMonth(), d.getDate() + n);
const monday = (d) => plusDays(d, -((d.getDay() + 6) % 7));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const REPEAT = 3;
const PAINT_REPEAT = 7; // a round costs a reload, not a new seeding

// The browser's own cost of 300 blocks like the week's: absolutely placed, bordered, two lines of
// small text each, inserted at once into seven columns of an otherwise empty page; insertion to the
// frame after it, median of 9. It bounds from below what any week grid of 300 blocks can reach.
async function barePage(context) {
  const page = await context.newPage();
  try {
    await page.setContent(`<style>
      body { margin: 0; font: 12px sans-serif; } .s { height: 600px; overflow-y: auto; } .b { display: flex; }
      .d { flex: 1; position: relative; height: 1440px; border-left: 1px solid #ddd; }
      .k { position: absolute; left: 2px; right: 2px; padding: 2px 6px; border: 1px solid #8cc; border-radius: 4px;
           background: #eff; white-space: pre; overflow: hidden; text-overflow: ellipsis; }
    </style><div class="s"><div class="b" id="b"></div></div>`);
    const times = await page.evaluate(async () => {
      const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r)));
      const out = [];
      for (let round = 0; round < 9; round++) {
        const b = document.getElementById('b');
        b.replaceChildren(...Array.from({ length: 7 }, () => Object.assign(document.createElement('div'), { className: 'd' })));
        await frame();
        const t0 = performance.now();
        for (let i = 0; i < 300; i++) {
          const k = document.createElement('div');
          k.className = 'k';
          const minute = 420 + Math.floor(i / 7) * 20 + round;
          k.style.top = `${minute}px`;
          k.style.height = '50px';
          k.textContent = `${String(Math.floor(minute / 60)).padStart(2, '0')}:${String(minute % 60).padStart(2, '0')}\nAnna Berg`;
          b.children[i % 7].appendChild(k);
        }
        await frame();
        out.push(performance.now() - t0);
      }
      return out;
    });
    return median(times);
  } finally {
    await page.close();
  }
}

const session = await startPageSession();
const { page, server } = session;
try {
  const ok = async (cmd, args) => {
    const r = await invoke(page, cmd, args);
    if (!r.ok) throw new Error(`${cmd}: ${JSON.stringify(r.value)}`);
    return r.value;
  };
  // Many calls at once; the host still runs them one after another.
  const seed = (calls) =>
    page.evaluate(async (list) => {
      const run = (c) => window.__velmoranPage.invokeCommand(c[0], c[1]);
      const out = [];
      for (let i = 0; i < list.length; i += 64) out.push(...(await Promise.all(list.slice(i, i + 64).map(run))));
      return out;
    }, calls);

  await page.goto(server.origin + '/');
  await page.getByText('Datenbank erstellen').waitFor();
  await ok('init_database', { password: 'bench-2024-screens' });
  const patientId = await ok('create_patient', {
    patient: { name: 'Anna Berg', geburtsdatum: '1980-04-01', strasse: 'Hauptstr. 1', plz: '12345', ort: 'Berlin' },
  });
  const therapieId = (await ok('get_therapien_by_patient', { patientId }))[0].id;

  const today = new Date();
  const nextWeek = plusDays(monday(today), 7);
  const farMonth = new Date(today.getFullYear(), today.getMonth() + 2, 1);
  const slot = (i) => `${String(7 + Math.floor((i % 42) / 3)).padStart(2, '0')}:${['00', '20', '40'][i % 3]}`;
  const termine = [
    ...Array.from({ length: 300 }, (_, i) => [iso(plusDays(nextWeek, i % 7)), slot(Math.floor(i / 7))]),
    ...Array.from({ length: 1200 }, (_, i) => [iso(plusDays(farMonth, i % 28)), slot(Math.floor(i / 28))]),
    ...Array.from({ length: 3500 }, (_, i) => [iso(plusDays(new Date(2023, 0, 2), i % 360)), slot(Math.floor(i / 360))]),
  ];
  const started = Date.now();
  const ids = await seed(termine.map(([datum, uhrzeit]) => ['create_termin', { termin: { datum, uhrzeit, dauer: 50 } }]));
  await seed(ids.map((terminId, i) => ['create_sitzung', { sitzung: { terminId, therapieId, goaCode: i % 2 ? '870' : '861' } }]));
  console.log(`seeded ${ids.length} appointments with sessions in ${((Date.now() - started) / 1000).toFixed(1)} s`);

  // The host's read of a range, seen from the page (the same transport as the screens).
  const readTime = (startDate, endDate) =>
    page.evaluate(
      async ([s, e]) => {
        const times = [];
        for (let i = 0; i < 7; i++) {
          const t0 = performance.now();
          await window.__velmoranPage.invokeCommand('get_termine_by_date_range', { startDate: s, endDate: e });
          times.push(performance.now() - t0);
        }
        return times.sort((a, b) => a - b)[3];
      },
      [startDate, endDate],
    );

  // From a click to the frame after the page holds what `want` describes:
  // an element for `exists`, and `count` elements for `all` or a `text` of `exists`.
  const clickToPaint = (selector, want) =>
    page.evaluate(
      ([sel, w]) =>
        new Promise((resolve) => {
          const done = () => {
            const el = document.querySelector(w.exists);
            if (!el) return false;
            if (w.all && document.querySelectorAll(w.all).length !== w.count) return false;
            return w.text === undefined || el.textContent === w.text;
          };
          const t0 = performance.now();
          const observer = new MutationObserver(() => {
            if (!done()) return;
            observer.disconnect();
            requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0)));
          });
          observer.observe(document.body, { childList: true, subtree: true, attributes: true, characterData: true });
          document.querySelector(sel).click();
        }),
      [selector, want],
    );

  // The grid stays while a range loads, under a cover that goes when the answer is there.
  const loaded = () => page.locator('.kal-cover').waitFor({ state: 'detached' });
  const weekPaint = [];
  const monthPaint = [];
  for (let r = 0; r < PAINT_REPEAT; r++) {
    await page.goto(`${server.origin}/#/kalender`);
    await page.reload(); // an empty cache each round
    await page.getByTestId('week-view').waitFor();
    await loaded();
    await page.getByRole('button', { name: 'Weiter' }).evaluate((b) => b.setAttribute('data-bench', 'next'));
    weekPaint.push(
      await clickToPaint('[data-bench=next]', { exists: '[data-blocks="300"]', all: '[data-testid=termin-block]', count: 300 }),
    );
    // Two months on from this month, whatever day of it is today; the first step reads a month of its own.
    await page.getByText('Monat', { exact: true }).click();
    await page.getByRole('button', { name: 'Heute' }).click();
    await page.getByTestId('month-view').waitFor();
    await loaded();
    await page.getByRole('button', { name: 'Weiter' }).click();
    await loaded();
    monthPaint.push(await clickToPaint('[data-bench=next]', { exists: '[data-testid=month-view][data-termine="1200"]' }));
    await page.getByText('Woche', { exact: true }).click();
  }
  const weekRead = await readTime(iso(nextWeek), iso(plusDays(nextWeek, 7)));
  const monthRead = await readTime(iso(farMonth), iso(new Date(farMonth.getFullYear(), farMonth.getMonth() + 1, 1)));
  const w = median(weekPaint);
  const m = median(monthPaint);
  const bare = await barePage(session.context);
  console.log(`week, 300 appointments: paint ${w.toFixed(0)} ms / read ${weekRead.toFixed(1)} ms = ${(w / weekRead).toFixed(2)}`);
  console.log(
    `  for scale: this browser paints 300 bare positioned two-line blocks (no page, no framework) in ${bare.toFixed(0)} ms = ` +
      `${(bare / weekRead).toFixed(2)} x the read`,
  );
  console.log(`month, 1,200 appointments: paint ${m.toFixed(0)} ms / read ${monthRead.toFixed(1)} ms = ${(m / monthRead).toFixed(2)}`);

  // The session list: a filter change and a search change to the repaint.
  await page.goto(`${server.origin}/#/sitzungen`);
  await page.getByText('5000 Sitzungen').waitFor();
  const countIs = (text) => ({ exists: '[data-testid=sitzungen-count]', text });
  const filterTimes = [];
  for (let r = 0; r < REPEAT; r++) {
    await page
      .locator('label')
      .filter({ hasText: /^Abgerechnet$/ })
      .evaluate((l) => l.setAttribute('data-bench', 'billed'));
    await page
      .locator('label')
      .filter({ hasText: /^Alle$/ })
      .first()
      .evaluate((l) => l.setAttribute('data-bench', 'all'));
    filterTimes.push(await clickToPaint('[data-bench=billed]', countIs('0 Sitzungen')));
    filterTimes.push(await clickToPaint('[data-bench=all]', countIs('5000 Sitzungen')));
  }
  const searchTimes = [];
  const search = page.getByPlaceholder('Suchen (Patient, GOÄ-Code...)');
  for (let r = 0; r < REPEAT; r++) {
    for (const [text, expected] of [
      ['861', '2500 Sitzungen'],
      ['', '5000 Sitzungen'],
    ]) {
      const t = await page.evaluate(
        ([value, want]) =>
          new Promise((resolve) => {
            const input = document.querySelector('input[placeholder="Suchen (Patient, GOÄ-Code...)"]');
            const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
            const t0 = performance.now();
            const observer = new MutationObserver(() => {
              if (document.querySelector('[data-testid=sitzungen-count]')?.textContent !== want) return;
              observer.disconnect();
              requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0)));
            });
            observer.observe(document.body, { childList: true, subtree: true, characterData: true });
            setter.call(input, value);
            input.dispatchEvent(new Event('input', { bubbles: true }));
          }),
        [text, expected],
      );
      searchTimes.push(t - 300); // the search waits 300 ms on purpose before it filters
    }
    await search.inputValue();
  }
  console.log(
    `session list, 5,000 sessions: filter change to repaint ${median(filterTimes).toFixed(0)} ms (max ${Math.max(...filterTimes).toFixed(0)})`,
  );
  console.log(
    `session list, 5,000 sessions: search change to repaint ${median(searchTimes).toFixed(0)} ms after the 300 ms pause (max ${Math.max(...searchTimes).toFixed(0)})`,
  );
} finally {
  await session.close();
}
