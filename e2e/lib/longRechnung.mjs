import { sessionLine } from './app.mjs';

// A draft invoice long enough for several pages: positions are added ten at a time
// until it typesets to the wanted number of pages. `ok(cmd, args)` runs a command
// (in Chromium or in the window); returns the typeset pages.
export async function fillRechnung(ok, rechnungId, pages = 3) {
  const { patientId, rechnungsdatum } = await ok('get_rechnung', { id: rechnungId });
  let typeset = [];
  for (let n = 0; typeset.length < pages && n < 200; n += 10) {
    for (let i = n; i < n + 10; i++)
      await ok('create_rechnungs_position', { position: await sessionLine(ok, rechnungId, patientId, rechnungsdatum, 1) });
    typeset = await ok('generate_rechnung_svg', { rechnungId });
  }
  return typeset;
}
