// The patient list with 5,000 patients in Chromium against the test server:
// first paint of the list and a search change, as figures (never a test).
// Run from the repository: node bench/patient-list.mjs (VELMORAN_BUILD_DIR as for the flows).
import { invoke, dialog } from '../e2e/lib/app.mjs';
import { startPageSession } from '../e2e/lib/chromium.mjs';

const COUNT = Number(process.env.PATIENTS ?? 5000);
const ROUNDS = 5;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const session = await startPageSession();
const { server, page } = session;
// The same in the page itself: from the click's event to the frame after the
// first card entered the document, without the driver's own waiting and polling.
await session.context.addInitScript(() => {
  window.__listTimes = {};
  document.addEventListener('click', () => (window.__listTimes = { click: performance.now() }), true);
  new MutationObserver(() => {
    const t = window.__listTimes;
    if (!t.click || t.card || !document.querySelector('[data-testid=patient-card]')) return;
    t.card = performance.now();
    requestAnimationFrame(() => setTimeout(() => (t.painted = performance.now()), 0));
  }).observe(document, { subtree: true, childList: true });
});
try {
  await page.goto(server.origin + '/');
  await dialog(page).getByText('Datenbank erstellen').waitFor();
  await invoke(page, 'init_database', { password: 'messung-2024' });
  const towns = ['Berlin', 'Köln', 'Ulm', 'Hamburg', 'Bremen'];
  await page.evaluate(
    async ([count, towns]) => {
      for (let i = 0; i < count; i += 50)
        await Promise.all(
          Array.from({ length: Math.min(50, count - i) }, (_, j) =>
            window.__velmoranPage.invokeCommand('create_patient', {
              patient: {
                name: `Patient ${String(i + j).padStart(5, '0')}`,
                geburtsdatum: '1980-04-01',
                strasse: 'Hauptstr. 1',
                plz: '12345',
                ort: towns[(i + j) % towns.length],
              },
            }),
          ),
        );
    },
    [COUNT, towns],
  );

  const firstPaint = [];
  const search = [];
  const afterAnswer = [];
  const inPage = [];
  for (let round = 0; round < ROUNDS; round++) {
    await page.goto(`${server.origin}/#/einstellungen`);
    await page.reload();
    await page.getByRole('link', { name: 'Patienten' }).waitFor();
    let t0 = performance.now();
    await page.getByRole('link', { name: 'Patienten' }).click();
    await page.getByText(`${COUNT} Patienten`).waitFor();
    await page.getByTestId('patient-card').first().waitFor();
    firstPaint.push(performance.now() - t0);
    inPage.push(
      await page
        .waitForFunction(() => window.__listTimes.painted && window.__listTimes.painted - window.__listTimes.click)
        .then((h) => h.jsonValue()),
    );

    const box = page.getByPlaceholder('Patienten suchen (Name, Ort...)');
    const answer = page.waitForResponse(
      (r) => r.url().endsWith('/__velmoran/invoke') && r.request().postData().includes('search_patients'),
    );
    t0 = performance.now();
    await box.fill(`Patient 0${round}`);
    const answered = await answer.then(() => performance.now());
    await page.getByText(`${COUNT / 5} Patienten`).waitFor();
    await page.getByTestId('patient-card').first().getByText(`Patient 0${round}`, { exact: false }).waitFor();
    const done = performance.now();
    search.push(done - t0);
    afterAnswer.push(done - answered);
  }
  console.log(`patients: ${COUNT}`);
  console.log(`list first paint (click to first page shown), median of ${ROUNDS}: ${median(firstPaint).toFixed(0)} ms`);
  console.log(
    `list first paint measured in the page (click event to the frame after the first card), median: ${median(inPage).toFixed(0)} ms`,
  );
  console.log(`search change (typing to list shown, incl. 300 ms input pause), median: ${median(search).toFixed(0)} ms`);
  console.log(`search change (answer to list shown), median: ${median(afterAnswer).toFixed(0)} ms`);
} finally {
  await session.close();
}
