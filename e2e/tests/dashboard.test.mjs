// The dashboard on one seeded store: every figure and list it shows against what
// the full lists give under the screen's own rules (counts, cuts to five, the
// oldest open invoices, blockers and group appointments, cancelled appointments,
// therapies near their limit). Chromium against the test server.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { dialog, inDays, invokeOk, issuedDaysAgo, sessionLine } from '../lib/app.mjs';
import { startPageSession } from '../lib/chromium.mjs';

const byText = (key) => (a, b) => (a[key] < b[key] ? -1 : a[key] > b[key] ? 1 : 0);
const STATUS = { versendet: 'Offen', gemahnt: 'Gemahnt' };

// What the dashboard showed from the whole lists, as the text of each row.
function fromFullLists({ patients, therapien, rechnungen, ueberfaellige, sitzungen, termine }) {
  const active = termine.filter((t) => !t.absage);
  // A cancelled invoice and its cancellation invoice settle each other: neither is open.
  const open = rechnungen.filter((r) => (r.status === 'versendet' || r.status === 'gemahnt') && r.storniertRechnungId == null);
  const laufend = therapien.filter((t) => t.status === 'laufend');
  return {
    counters: [patients.length, active.length, open.length, laufend.length].map(String),
    overdue: ueberfaellige
      .slice(0, 5)
      .map(
        (u) =>
          `${u.rechnung.rechnungsnummer}${u.rechnung.patientName}${u.tageUeberfaellig} Tage${u.naechsteMahnstufe === 1 ? 'Zahlungserinnerung' : `${u.naechsteMahnstufe}. Mahnung`}`,
      ),
    overdueCount: String(ueberfaellige.length),
    termine: [...active]
      .sort(byText('uhrzeit'))
      .slice(0, 5)
      .map((t) => {
        const s = sitzungen.find((x) => x.terminId === t.id);
        const label = s ? s.patientName || t.notiz || 'Termin' : t.notiz || 'Blocker';
        return `${t.uhrzeit}${label}${s && t.notiz ? t.notiz : ''}${t.dauer} Min`;
      }),
    open: [...open]
      .sort(byText('rechnungsdatum'))
      .slice(0, 5)
      .map((r) => `${r.rechnungsnummer}${r.patientName}${STATUS[r.status]}`),
    nearLimit: laufend
      .filter((t) => !!t.geplanteSitzungen && t.verwendeteSitzungen >= t.geplanteSitzungen * 0.8)
      .slice(0, 5)
      .map((t) => `${t.patientName}${t.diagnoseIcd10 || 'Keine Diagnose'}${t.verwendeteSitzungen} / ${t.geplanteSitzungen}`),
  };
}

describe('dashboard', () => {
  let session, page, server;
  const ok = (cmd, args) => invokeOk(page, cmd, args);

  before(async () => {
    session = await startPageSession();
    ({ page, server } = session);
    await page.goto(session.server.origin + '/');
    await dialog(page).getByText('Datenbank erstellen').waitFor();
    await ok('init_database', { password: 'uebersicht-2024' });
  });

  after(async () => {
    await session?.close();
  });

  test('shows exactly what the full lists give, on a store with cuts, ties, blockers and group appointments', async () => {
    const names = ['Zora Adler', 'Anna Berg', 'Max Kurz', 'Lea Sommer', 'Paul Winter', 'Ida Roth', 'Tom Brandt'];
    const ids = [];
    for (const name of names)
      ids.push(
        await ok('create_patient', { patient: { name, geburtsdatum: '1980-04-01', strasse: 'Hauptstr. 1', plz: '12345', ort: 'Berlin' } }),
      );
    const therapien = await ok('get_therapien');
    const therapyOf = (i) => therapien.find((t) => t.patientId === ids[i]);
    const plan = async (i, geplanteSitzungen, diagnoseIcd10) => {
      const t = therapyOf(i);
      await ok('update_therapie', {
        id: t.id,
        therapie: { patientId: t.patientId, startDatum: t.startDatum, status: 'laufend', geplanteSitzungen, diagnoseIcd10 },
      });
    };
    const session = async (therapieId, datum, uhrzeit, notiz) => {
      const terminId = await ok('create_termin', { termin: { datum, uhrzeit, dauer: 50, notiz } });
      if (therapieId) await ok('create_sitzung', { sitzung: { terminId, therapieId, goaCode: '870' } });
      return terminId;
    };
    // Near the limit: 4 of 5, and five therapies at 1 of 1 (six in all, five listed); 15 of 20 is not.
    await plan(0, 5, 'F32.1');
    for (let k = 0; k < 4; k++) await session(therapyOf(0).id, `2024-01-1${k}`, '09:00');
    await plan(1, 20);
    for (let k = 0; k < 15; k++) await session(therapyOf(1).id, `2024-02-${10 + k}`, '09:00');
    for (const i of [2, 3, 4, 5, 6]) {
      await plan(i, 1);
      await session(therapyOf(i).id, '2024-03-01', '10:00');
    }
    // Today: six active appointments (five listed, by time), a group appointment, two blockers, one cancelled.
    const today = inDays(0);
    const group = await session(therapyOf(3).id, today, '09:00');
    await ok('create_sitzung', { sitzung: { terminId: group, therapieId: therapyOf(2).id, goaCode: '870' } });
    await session(therapyOf(4).id, today, '08:00', 'Erstgespräch');
    await session(null, today, '10:00', 'Supervision');
    await session(null, today, '12:00');
    const cancelled = await session(therapyOf(5).id, today, '23:59'); // only appointments still to come can be cancelled
    await ok('create_terminabsage', { absage: { terminId: cancelled, abgesagtVon: 'patient', kurzfristig: false } });
    await session(therapyOf(6).id, today, '13:00');
    await session(therapyOf(1).id, today, '14:00');
    // Twelve open invoices over three dates (ties), one reminded, a draft and a paid one. An
    // invoice is issued on the day it is dated: the server's clock goes back for each.
    const daysAgo = (n) => inDays(-n);
    let reminded;
    for (let k = 0; k < 14; k++) {
      const age = 45 - 10 * Math.floor(k / 5);
      if (k === 13) {
        const id = await ok('create_rechnung', { rechnung: { patientId: ids[k % 7], rechnungsdatum: daysAgo(age) } });
        await ok('create_rechnungs_position', { position: await sessionLine(ok, id, ids[k % 7], daysAgo(age)) }); // a draft
        continue;
      }
      const { id } = await issuedDaysAgo(page, server, age, ids[k % 7]);
      if (k === 12) await ok('change_rechnung_status', { id, newStatus: 'bezahlt' });
      if (k === 0) reminded = id;
    }
    await server.setNow(`${daysAgo(25)}T10:00:00`);
    await ok('create_mahnung', {
      mahnung: { rechnungId: reminded, mahnstufe: 1, mahndatum: daysAgo(25), faelligBis: daysAgo(11), mahngebuehr: 5 },
    });
    await server.setNow();

    const expected = fromFullLists({
      patients: await ok('get_patients'),
      therapien: await ok('get_therapien'),
      rechnungen: await ok('get_rechnungen'),
      ueberfaellige: await ok('get_ueberfaellige_rechnungen'),
      sitzungen: await ok('get_sitzungen'),
      termine: await ok('get_termine_by_date_range', { startDate: today, endDate: today }),
    });
    assert.deepEqual(expected.counters, ['7', '6', '12', '7']);
    assert.equal(expected.termine.length, 5);
    assert.equal(expected.open.length, 5);
    assert.equal(expected.nearLimit.length, 5);

    await page.reload();
    await page.getByText('Überfällige Rechnungen').waitFor();
    const rows = (testid) => page.getByTestId(testid).evaluateAll((els) => els.map((e) => e.textContent));
    await page.waitForFunction(() => document.querySelectorAll('[data-testid=dashboard-termin]').length === 5);
    const shown = {
      counters: await page.getByTestId('counter-value').evaluateAll((els) => els.map((e) => e.textContent)),
      overdue: await rows('dashboard-overdue'),
      overdueCount: await page.getByTestId('dashboard-overdue-count').textContent(),
      termine: await rows('dashboard-termin'),
      open: await rows('dashboard-open'),
      nearLimit: await rows('dashboard-near-limit'),
    };
    assert.deepEqual(shown, expected);
    assert.equal(await page.getByTestId('dashboard-open-count').textContent(), '12');
  });
});
