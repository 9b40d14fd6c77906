// The choice lists with 2,000 patients (each with its running therapy) in Chromium against the
// test server, from the click that opens a list to the frame after its first entry showed,
// measured in the page (no driver polling): the appointment dialog's "Patient / Therapie", the
// new invoice's patient list and the new letter's. Figures, never a test; the goal is 200 ms.
// Run: cd e2e && node ../bench/pickers.mjs
import { dialog, invoke } from '../e2e/lib/app.mjs';
import { startPageSession } from '../e2e/lib/chromium.mjs';

const COUNT = Number(process.env.PATIENTS ?? 2000);
const ROUNDS = 5;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const session = await startPageSession();
const { server, page } = session;
// From the click's event to the frame after an element matching the awaited selector entered the document.
await session.context.addInitScript(() => {
  window.__pick = {};
  document.addEventListener('click', () => window.__pick.wanted && (window.__pick.click = performance.now()), true);
  new MutationObserver(() => {
    const p = window.__pick;
    if (!p.click || p.shown || !p.wanted || !document.querySelector(p.wanted)) return;
    p.shown = performance.now();
    requestAnimationFrame(() => setTimeout(() => (p.painted = performance.now()), 0));
  }).observe(document, { subtree: true, childList: true });
});
const timed = async (selector, click) => {
  await page.evaluate((s) => (window.__pick = { wanted: s }), selector);
  await click();
  return page.waitForFunction(() => window.__pick.painted && window.__pick.painted - window.__pick.click).then((h) => h.jsonValue());
};

try {
  await page.goto(server.origin + '/');
  await dialog(page).getByText('Datenbank erstellen').waitFor();
  await invoke(page, 'init_database', { password: 'auswahl-2024' });
  await page.evaluate(async (count) => {
    for (let i = 0; i < count; i += 50)
      await Promise.all(
        Array.from({ length: Math.min(50, count - i) }, (_, j) =>
          window.__velmoranPage.invokeCommand('create_patient', {
            patient: {
              name: `Patient ${String(i + j).padStart(5, '0')}`,
              geburtsdatum: '1980-04-01',
              strasse: 'Hauptstr. 1',
              plz: '12345',
              ort: 'Köln',
            },
          }),
        ),
      );
  }, COUNT);
  await page.reload();
  await page.getByRole('link', { name: 'Kalender' }).waitFor();

  const figures = { termin: [], rechnung: [], dokument: [] };
  for (let round = 0; round < ROUNDS; round++) {
    await page.evaluate(() => (location.hash = '#/kalender'));
    await page.getByRole('button', { name: 'Neuer Termin', exact: true }).click();
    const field = page.getByLabel('Patient / Therapie', { exact: false }).first();
    await field.waitFor();
    figures.termin.push(await timed('[role=option]', () => field.click()));
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    await dialog(page).first().waitFor({ state: 'detached' });

    await page.evaluate(() => (location.hash = '#/rechnungen'));
    const neu = page
      .getByRole('button', { name: 'Neue Rechnung' })
      .or(page.getByRole('link', { name: 'Neue Rechnung' }))
      .first();
    await neu.waitFor();
    figures.rechnung.push(await timed('[data-testid=wizard-patient]', () => neu.click()));
    await page.getByText('Patient 00000').first().waitFor();

    await page.evaluate(() => (location.hash = '#/dokumente'));
    const brief = page
      .getByRole('button', { name: 'Neues Dokument' })
      .or(page.getByRole('link', { name: 'Neues Dokument' }))
      .first();
    await brief.waitFor();
    await page.evaluate(() => (window.__pick = {}));
    const t0 = performance.now();
    await brief.click();
    await page.getByText('Patient 00000').first().waitFor();
    figures.dokument.push(performance.now() - t0);
  }
  const ms = (xs) => `${median(xs).toFixed(0)} ms (median of ${xs.length})`;
  console.log(`pickers with ${COUNT} patients (goal 200 ms):`);
  console.log(`  appointment dialog, "Patient / Therapie" opened: ${ms(figures.termin)}`);
  console.log(`  new invoice, patient list shown:               ${ms(figures.rechnung)}`);
  console.log(`  new letter, patient list shown (from the driver): ${ms(figures.dokument)}`);
} finally {
  await session.close();
}
