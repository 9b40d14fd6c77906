// What each rewrite of the preview's page images saves (a benchmark, never a test): a
// 3-page invoice's typeset pages are shown as the preview shows them, from the pages
// in hand to the last page painted, with every rule and with each rule switched off in
// turn, in rounds so that a change of machine load meets every setting alike. A rule's
// share is its setting's time over all rules', against the whole preview (the click to
// the last page painted, typesetting included), measured in the same rounds.
// Run: cd e2e && node ../bench/preview-rules.mjs (VELMORAN_BUILD_DIR as for the flows).
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { dialog, invoke } from '../e2e/lib/app.mjs';
import { startPageSession } from '../e2e/lib/chromium.mjs';
import { repoRoot } from '../e2e/lib/env.mjs';
import { fillRechnung } from '../e2e/lib/longRechnung.mjs';
import { timePreview } from './preview.mjs';

const ROUNDS = Number(process.env.ROUNDS ?? 15);
const RULES = ['foldMoves', 'uprightLines', 'joinLines', 'joinStrokes', 'glyphPaths', 'tightTags'];
const SETTINGS = ['all', ...RULES, 'stack'];

// The page-image code as the page bundles it, exposed as one global for the settings.
async function pageImagesCode() {
  const vite = await import(pathToFileURL(path.join(repoRoot, 'ui/node_modules/vite/dist/node/index.js')).href);
  const [out] = await vite.build({
    configFile: false,
    logLevel: 'silent',
    root: path.join(repoRoot, 'ui'),
    build: {
      write: false,
      minify: true,
      lib: { entry: path.join(repoRoot, 'ui/src/lib/printDocument.ts'), formats: ['iife'], name: '__previewRules' },
    },
  });
  return out.output[0].code;
}

const session = await startPageSession();
const { page, server } = session;
page.setDefaultTimeout(120000);
const ok = async (cmd, args) => {
  const r = await invoke(page, cmd, args);
  if (!r.ok) throw new Error(`${cmd}: ${JSON.stringify(r.value)}`);
  return r.value;
};

try {
  const code = await pageImagesCode();
  await page.goto(server.origin + '/');
  await dialog(page).getByText('Datenbank erstellen').waitFor();
  await ok('init_database', { password: 'bench-vorschau' });
  const patient = await ok('create_patient', {
    patient: { name: 'Patient 0', geburtsdatum: '1980-01-01', strasse: 'Weg 1', plz: '12345', ort: 'Berlin' },
  });
  const rechnung = await ok('create_rechnung', { rechnung: { patientId: patient, rechnungsdatum: '2026-01-15' } });
  const svgs = await fillRechnung(ok, rechnung);
  await page.reload();
  await page.getByText('Willkommen in Ihrer Praxisverwaltung').waitFor();
  await page.evaluate(code);
  // The pages shown under one setting as the preview shows them: the images start
  // reading at once, then stand in a full-screen sheet, each its part of its image.
  const shown = (setting) =>
    page.evaluate(
      async ([pages, name, rules]) => {
        const { pageImages, releasePageUrls } = window.__previewRules;
        const frame = () => new Promise(requestAnimationFrame);
        const t0 = performance.now();
        const options =
          name === 'all'
            ? {}
            : name === 'stack'
              ? { stack: false }
              : { rules: Object.fromEntries(rules.map((rule) => [rule, rule !== name])) };
        const images = pageImages(pages, options);
        // Held until the pages show, as the preview holds its own.
        const reading = [...new Set(images.map((image) => image.url))].map((url) => Object.assign(new Image(), { src: url }));
        const sheet = Object.assign(document.createElement('div'), {
          style: 'position:fixed;inset:0;overflow:auto;background:#eee;z-index:9999',
        });
        for (const image of images) {
          const img = Object.assign(document.createElement('img'), { src: image.url });
          Object.assign(img.style, {
            display: 'block',
            margin: '16px auto',
            maxWidth: 'none',
            width: `${image.width}px`,
            height: `${image.height}px`,
            objectFit: 'none',
            objectPosition: `0 ${-image.top}px`,
            background: '#fff',
          });
          sheet.append(img);
        }
        document.body.append(sheet);
        for (;;) {
          await frame();
          const imgs = [...sheet.querySelectorAll('img')];
          if (imgs.every((img) => img.complete && img.naturalWidth > 0)) {
            await frame();
            break;
          }
        }
        const ms = performance.now() - t0;
        for (const img of reading) img.removeAttribute('src');
        sheet.remove();
        releasePageUrls(images.map((image) => image.url));
        return ms;
      },
      [svgs, setting, RULES],
    );

  // The whole preview: the click to the last page painted.
  await page.goto(`${server.origin}/#/rechnungen/${rechnung}`);
  await page.getByRole('button', { name: 'Ansicht', exact: true }).waitFor();
  await page.getByTestId('positions-total').waitFor();
  const preview = () => timePreview(page, svgs.length);

  const times = Object.fromEntries([...SETTINGS, 'preview'].map((s) => [s, []]));
  for (const s of SETTINGS) await shown(s); // warm-up: the page's code and the glyphs read once
  await preview();
  for (let r = 0; r < ROUNDS; r++) {
    // Each round in another order, so that no setting always follows the same one.
    const order = [...SETTINGS.slice(r % SETTINGS.length), ...SETTINGS.slice(0, r % SETTINGS.length)];
    for (const s of order) times[s].push(await shown(s));
    times.preview.push(await preview());
  }

  if (process.env.VERBOSE) for (const [s, xs] of Object.entries(times)) console.log(s, xs.map((x) => x.toFixed(0)).join(' '));
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const whole = median(times.preview);
  const all = median(times.all);
  console.log(
    `load average ${os
      .loadavg()
      .map((l) => l.toFixed(1))
      .join(' ')} on ${os.cpus().length} cores; ${ROUNDS} rounds`,
  );
  console.log(
    `preview of ${svgs.length} pages: ${whole.toFixed(0)} ms (click to last page painted); pages shown with every rule ${all.toFixed(0)} ms`,
  );
  for (const s of SETTINGS.slice(1)) {
    const off = median(times[s]);
    const share = ((off - all) / whole) * 100;
    console.log(`${s.padEnd(13)} off: ${off.toFixed(0)} ms, saves ${(off - all).toFixed(0)} ms = ${share.toFixed(1)} % of the preview`);
  }
} finally {
  await session.close();
}
