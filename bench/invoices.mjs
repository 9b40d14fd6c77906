// Figures for the invoice screens in Chromium against the test server (a benchmark,
// never a test): the list of 5,000 invoices, its first paint and a filter change (to
// the repainted list, and on to every card's total shown), the total requests it
// sends, and a 3-page preview (the click to the last page painted) over
// generate_rechnung_svg alone, measured in turns (alone before and after each preview)
// so that a change of machine load meets both. Run: cd e2e && node ../bench/invoices.mjs (VELMORAN_BUILD_DIR as for the flows);
// ONLY=preview runs the preview alone, without the 5,000 invoices.
import os from 'node:os';

import { dialog, invoke } from '../e2e/lib/app.mjs';
import { startPageSession } from '../e2e/lib/chromium.mjs';
import { fillRechnung } from '../e2e/lib/longRechnung.mjs';
import { timePreview } from './preview.mjs';

const INVOICES = 5000;
const ROUNDS = Number(process.env.ROUNDS ?? 9);
const LIST = process.env.ONLY !== 'preview';
const session = await startPageSession();
const { page, server } = session;
page.setDefaultTimeout(120000);

const ok = async (cmd, args) => {
  const r = await invoke(page, cmd, args);
  if (!r.ok) throw new Error(`${cmd}: ${JSON.stringify(r.value)}`);
  return r.value;
};
// Many calls from inside the page, a few in flight at a time.
const many = (calls) =>
  page.evaluate(async (list) => {
    const out = [];
    for (let i = 0; i < list.length; i += 20)
      out.push(...(await Promise.all(list.slice(i, i + 20).map(([c, a]) => window.__velmoranPage.invokeCommand(c, a)))));
    return out;
  }, calls);

// The list's first paint, the total requests it sends and its filter changes.
async function listFigures() {
  const totals = [];
  page.on('request', (r) => {
    if (r.url().endsWith('/__velmoran/invoke') && (r.postData() ?? '').includes('calculate_rechnung_total')) totals.push(r);
  });

  // First paint: from the click on the sidebar entry to the first page of cards.
  const firstPaint = await page.evaluate(async () => {
    const t0 = performance.now();
    [...document.querySelectorAll('a')].find((a) => a.textContent.trim() === 'Rechnungen').click();
    for (;;) {
      await new Promise(requestAnimationFrame);
      if (document.querySelectorAll('[data-testid=invoice-card]').length > 0) return performance.now() - t0;
    }
  });
  await page.waitForTimeout(2000);
  const totalRequests = totals.length;

  // A filter change: from the click to the repainted list with its new count, and on
  // to the frame in which every card shows its total.
  const filterChange = async (label) =>
    page.evaluate(async (text) => {
      const count = document.querySelector('[data-testid=invoice-count]').textContent;
      const frame = () => new Promise(requestAnimationFrame);
      const t0 = performance.now();
      [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === text).click();
      let painted;
      for (;;) {
        await frame();
        if (painted === undefined && document.querySelector('[data-testid=invoice-count]').textContent !== count) {
          await frame();
          painted = performance.now() - t0;
        }
        if (
          painted !== undefined &&
          [...document.querySelectorAll('[data-testid=invoice-card]')].every((c) => c.textContent.includes('€'))
        ) {
          await frame();
          return [painted, performance.now() - t0];
        }
      }
    }, label);
  const painted = [];
  const withTotals = [];
  for (let r = 0; r < ROUNDS; r++)
    for (const label of ['Offen', 'Entwurf', 'Alle', 'Bezahlt']) {
      const [a, b] = await filterChange(label);
      painted.push(a);
      withTotals.push(b);
    }
  return { firstPaint, totalRequests, painted, withTotals };
}

try {
  await page.goto(server.origin + '/');
  await dialog(page).getByText('Datenbank erstellen').waitFor();
  await ok('init_database', { password: 'bench-rechnungen' });
  const address = { strasse: 'Weg 1', plz: '12345', ort: 'Berlin' };
  const patients = [];
  for (let i = 0; i < 50; i++)
    patients.push(await ok('create_patient', { patient: { name: `Patient ${i}`, geburtsdatum: '1980-01-01', ...address } }));
  // Issued invoices are dated the day they are issued; drafts keep dates from earlier years.
  const year = new Date().getFullYear();
  const now = new Date();
  const today = `${year}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`;
  const day = (i) =>
    i % 3 !== 0 ? today : `${year - 1 - (i % 2)}-${String(1 + (i % 12)).padStart(2, '0')}-${String(1 + (i % 28)).padStart(2, '0')}`;
  const ids = LIST
    ? await many(
        Array.from({ length: INVOICES }, (_, i) => [
          'create_rechnung',
          { rechnung: { patientId: patients[i % 50], rechnungsdatum: day(i) } },
        ]),
      )
    : [];
  await many(
    ids.map((rechnungId, i) => [
      'create_rechnungs_position',
      {
        position: { rechnungId, beschreibung: 'Psychotherapie', einzelbetrag: 100 + (i % 7), steigerungsfaktor: 1, betrag: 100 + (i % 7) },
      },
    ]),
  );
  await many(ids.filter((_, i) => i % 3 !== 0).map((id) => ['send_rechnung', { id }]));
  await many(ids.filter((_, i) => i % 3 !== 0 && i % 5 === 0).map((id) => ['change_rechnung_status', { id, newStatus: 'bezahlt' }]));

  // A 3-page invoice: enough positions to fill three pages.
  const long = await ok('create_rechnung', { rechnung: { patientId: patients[0], rechnungsdatum: '2026-01-15' } });
  const pages = (await fillRechnung(ok, long)).length;
  await page.reload();
  await page.getByText('Willkommen in Ihrer Praxisverwaltung').waitFor();

  const list = LIST ? await listFigures() : undefined;

  // The preview: generate_rechnung_svg alone, then the click to the last page painted, in turns.
  const ratios = [];
  const svgAlone = [];
  const previews = [];
  for (let i = 0; i < ROUNDS; i++) {
    await page.goto(`${server.origin}/#/rechnungen/${long}`);
    await page.getByRole('button', { name: 'Ansicht', exact: true }).waitFor();
    await page.getByTestId('positions-total').waitFor();
    const typeset = () =>
      page.evaluate(async (id) => {
        const t0 = performance.now();
        await window.__velmoranPage.invokeCommand('generate_rechnung_svg', { rechnungId: id });
        return performance.now() - t0;
      }, long);
    const before = await typeset();
    const shown = await timePreview(page, pages);
    // The typesetter's time varies from run to run by more than the page adds: each
    // preview is held against the mean of the runs just before and after it.
    const alone = (before + (await typeset())) / 2;
    svgAlone.push(alone);
    previews.push(shown);
    ratios.push(shown / alone);
    if (process.env.VERBOSE) console.log(`round ${i}: alone ${alone.toFixed(0)} ms, preview ${shown.toFixed(0)} ms`);
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const ms = (x) => `${x.toFixed(0)} ms`;
  console.log(
    `load average ${os
      .loadavg()
      .map((l) => l.toFixed(1))
      .join(' ')} on ${os.cpus().length} cores`,
  );
  if (list) {
    const { firstPaint, totalRequests, painted, withTotals } = list;
    console.log(`invoice list, ${INVOICES} invoices: first paint ${ms(firstPaint)}; total requests ${totalRequests}`);
    console.log(
      `filter change (goal <= 200 ms): repainted median ${ms(median(painted))}, max ${ms(Math.max(...painted))}; ` +
        `with every total shown median ${ms(median(withTotals))}, max ${ms(Math.max(...withTotals))}`,
    );
  }
  console.log(
    `preview of ${pages} pages: ${ms(median(previews))} over generate_rechnung_svg ${ms(median(svgAlone))}; ` +
      `ratio of the medians ${(median(previews) / median(svgAlone)).toFixed(2)}, median ratio ${median(ratios).toFixed(2)} (goal <= 1.5)`,
  );
} finally {
  await session.close();
}
