// Position pricing from sessions and tariffs, the reason rule and the totals shown.
import { describe, expect, it } from 'vitest';

import feeText from '../../../../tests/fixtures/goa-gebuehren.tsv?raw';
import type { GoaTarif } from '../../api/types';
import { goaFee } from '../../lib/money';
import {
  einzelbetragError,
  entryValue,
  faktorError,
  lineAmount,
  needsBegruendung,
  patientFaktor,
  positionBetrag,
  priceSitzung,
  repriced,
  rowLacks,
  staleLine,
  totalOf,
} from './pricing';

const tarif = (code: string, punktzahl: number, gueltigAb: string, beschreibung = 'Einzeltherapie') =>
  ({ id: 1, code, punktzahl, gueltigAb, beschreibung, gueltigBis: null }) as GoaTarif;
const sitzung = (goaCode: string, datum = '2026-01-06') => ({ id: 7, goaCode, datum });

describe('pricing a session', () => {
  it('prices 870 from the exact product of points, point value and factor', () => {
    const row = priceSitzung(sitzung('870'), [tarif('870', 750, '2013-01-01', 'Verhaltenstherapie Einzelbehandlung')], 2.3);
    expect(row).toEqual({
      sitzungId: 7,
      beschreibung: '870 - Verhaltenstherapie Einzelbehandlung (06.01.2026)',
      einzelbetrag: 43.72,
      steigerungsfaktor: 2.3,
      // 750 × 0.0582873 × 2.3 = 100.5456 (43.72 × 2.3 would give 100.56)
      betrag: 100.55,
      goaCode: '870',
      gebuehr: 43.72,
    });
  });

  it('a single fee other than the GOÄ fee of the code cannot be billed', () => {
    const row = priceSitzung(sitzung('870'), [tarif('870', 750, '2013-01-01')], 2.3);
    expect(einzelbetragError(row)).toBeUndefined();
    for (const einzelbetrag of [50, 43.71, 0])
      expect(einzelbetragError({ ...row, einzelbetrag })).toBe('Der Einzelbetrag ist die GOÄ-Gebühr der Ziffer 870: 43,72\u00a0€.');
    expect(rowLacks(repriced({ ...row, einzelbetrag: 50 }))).toBe(true);
  });

  it('an edited or saved position prices from the points its single fee is the simple rate of, else from the fee', () => {
    const row = priceSitzung(sitzung('870'), [tarif('870', 750, '2013-01-01')], 3.5);
    expect(repriced({ ...row, steigerungsfaktor: 2.3 }).betrag).toBe(100.55);
    expect(repriced({ ...row, einzelbetrag: 40, steigerungsfaktor: 2.3 }).betrag).toBe(92);
    // A stored 870 line saved unchanged keeps its cents.
    expect(positionBetrag(43.72, 2.3)).toBe(100.55);
  });

  it('a code without tariff gives 0 and "Psychotherapie"; an empty description falls back too', () => {
    const untariffed = priceSitzung(sitzung('999'), [tarif('870', 750, '2013-01-01')], 2.3);
    expect(untariffed).toMatchObject({
      beschreibung: '999 - Psychotherapie (06.01.2026)',
      tarifFehlt: 'Für die GOÄ-Ziffer 999 gibt es am 06.01.2026 keinen Tarif: Die Sitzung kann so nicht abgerechnet werden.',
    });
    // Such a row cannot be saved, whatever single fee is typed in.
    expect(rowLacks(untariffed)).toBe(true);
    expect(rowLacks(repriced({ ...untariffed, einzelbetrag: 40 }))).toBe(true);
    expect(rowLacks(priceSitzung(sitzung('870'), [tarif('870', 750, '2013-01-01')], 2.3))).toBe(false);
    // A reason beyond its limit cannot be saved either.
    const raised = priceSitzung(sitzung('870'), [tarif('870', 750, '2013-01-01')], 3.5);
    expect(rowLacks({ ...raised, begruendungText: 'x'.repeat(2000) })).toBe(false);
    expect(rowLacks({ ...raised, begruendungText: 'x'.repeat(2001) })).toBe(true);
    expect(priceSitzung(sitzung('870'), [tarif('870', 750, '2013-01-01', ' ')], 1).beschreibung).toBe('870 - Psychotherapie (06.01.2026)');
  });

  it("takes the tariff valid on the session's day", () => {
    const ended = { ...tarif('870', 700, '2013-01-01'), gueltigBis: '2025-12-31' };
    const tarife = [tarif('870', 800, '2026-03-03'), tarif('870', 750, '2026-01-01'), ended];
    expect(priceSitzung(sitzung('870', '2026-03-02'), tarife, 1).einzelbetrag).toBe(goaFee(750));
    expect(priceSitzung(sitzung('870', '2026-03-03'), tarife, 1).einzelbetrag).toBe(goaFee(800));
    expect(priceSitzung(sitzung('870', '2025-12-31'), tarife, 1).einzelbetrag).toBe(goaFee(700));
    expect(priceSitzung(sitzung('870', '2012-12-31'), tarife, 1).tarifFehlt).toContain('keinen Tarif');
  });

  it.each([
    [0.5, 'Der Steigerungsfaktor muss zwischen 1,0 und 3,5 liegen.'],
    [0.99, 'Der Steigerungsfaktor muss zwischen 1,0 und 3,5 liegen.'],
    [Number.NaN, 'Bitte eine Zahl eingeben'], // a factor that could not be read
    [3.51, 'Der Steigerungsfaktor muss zwischen 1,0 und 3,5 liegen.'],
    [35, 'Der Steigerungsfaktor muss zwischen 1,0 und 3,5 liegen.'], // "35" typed for 3,5
    [2.345, 'Der Steigerungsfaktor darf höchstens zwei Nachkommastellen haben.'],
    [1.005, 'Der Steigerungsfaktor darf höchstens zwei Nachkommastellen haben.'],
    [1, undefined],
    [2.35, undefined],
    [3.5, undefined],
  ])('factor %s: %s', (f, message) => {
    expect(faktorError(f)).toBe(message);
  });

  it.each([
    [0, 2.3],
    [undefined, 2.3],
    [3.5, 3.5],
  ])('the patient factor %s applies as %s', (f, expected) => {
    expect(patientFaktor(f === undefined ? undefined : { steigerungsfaktor: f })).toBe(expected);
  });
});

describe('edited positions', () => {
  it.each([
    [43.72, 2.3, 100.56],
    [10.05, 1.5, 15.08], // an exact half cent rounds away from zero
    [10.004, 1, 10],
    [0, 3.5, 0],
    [-10.05, 1.5, -15.08],
  ])('%s × %s is %s in whole cents', (fee, f, amount) => {
    expect(lineAmount(fee, f)).toBe(amount);
  });

  it.each([
    ['', 1, 1],
    ['0', 1, 1],
    ['', 0, 0],
    ['2,5', 1, 2.5],
    ['43.72', 0, 43.72],
    ['', undefined, Number.NaN],
    ['abc', undefined, Number.NaN],
    ['0', undefined, 0],
  ])('entry "%s" with fallback %s is %s', (text, fallback, value) => {
    expect(entryValue(text, fallback)).toBe(value);
  });

  it.each([
    [2.3, undefined, false],
    [2.31, undefined, true],
    [2.31, '  ', true],
    [3.5, 'Erhöhter Aufwand', false],
    [1, undefined, false],
  ])('factor %s with reason %j needs one: %s', (f, text, needed) => {
    expect(needsBegruendung({ steigerungsfaktor: f, begruendungText: text })).toBe(needed);
  });

  it('the total is the sum of the shown cents, never a float sum', () => {
    expect(totalOf([{ betrag: 100.55 }, { betrag: 100.55 }, { betrag: 100.55 }])).toBe(301.65);
    expect(totalOf([{ betrag: 0.1 }, { betrag: 0.2 }])).toBe(0.3);
    expect(totalOf([])).toBe(0);
  });
});

// The back end's fee table: every built-in tariff at the usual factors, written and
// checked by the back end's own test against its pricing (tests/fixtures).
const feeTable = feeText
  .trim()
  .split('\n')
  .slice(1)
  .map((line: string) => {
    const [code, punktzahl, faktor, cent] = line.split('\t');
    return { code, punktzahl: Number(punktzahl), faktor: Number(faktor), cent: Number(cent) };
  });

describe('the page prices as the back end does', () => {
  it('covers the sixteen built-in tariffs at five factors', () => {
    expect(new Set(feeTable.map((f) => f.code)).size).toBe(16);
    expect(feeTable).toHaveLength(80);
  });

  it.each(feeTable)('$code ($punktzahl points) at $faktor is $cent cents in the wizard and the positions tables', (f) => {
    const row = priceSitzung(sitzung(f.code), [tarif(f.code, f.punktzahl, '2013-01-01')], f.faktor);
    expect(row.betrag * 100).toBeCloseTo(f.cent, 6);
    // The positions table's edit: the factor typed anew on the simple fee.
    expect(repriced({ ...row, steigerungsfaktor: f.faktor }).betrag).toBe(row.betrag);
    expect(positionBetrag(row.einzelbetrag, f.faktor)).toBe(row.betrag);
    expect(goaFee(f.punktzahl, f.faktor) * 100).toBeCloseTo(f.cent, 6);
  });
});

// A draft's stored line checked again, as issuing checks it: what changed is named,
// and a line priced before its tariff changed offers the current fee at its factor.
describe('a stored line that no longer holds', () => {
  // 855: 722 points (42.08 € simple, 96.79 € at 2.3) until a correction to 300 points (17.49 €, 40.22 €).
  const old855 = tarif('855', 722, '2013-01-01');
  const corrected = [tarif('855', 300, '2026-01-01'), old855];
  const s855 = { goaCode: '855', datum: '2026-01-06' };
  const line = { sitzungId: 7, einzelbetrag: 42.08, steigerungsfaktor: 2.3, betrag: 96.79 };

  it('holds while its tariff does', () => {
    expect(staleLine(line, s855, [old855])).toBeUndefined();
  });

  it.each([
    [
      'the tariff corrected',
      line,
      s855,
      corrected,
      {
        text: 'Nicht mehr gültig: Die GOÄ-Gebühr der Ziffer 855 am 06.01.2026 ist 17,49\u00a0€, die Position rechnet 42,08\u00a0€.',
        einzelbetrag: 17.49,
        betrag: 40.22,
      },
    ],
    [
      'the session gone',
      { ...line, sitzungId: null },
      undefined,
      [old855],
      {
        text: 'Nicht mehr gültig: Die Position rechnet keine Sitzung ab (die Sitzung wurde gelöscht, oder die Position wurde ohne Sitzung angelegt). Bitte entfernen Sie die Position.',
      },
    ],
    [
      'no tariff on the day',
      line,
      { goaCode: '855', datum: '2012-12-31' },
      [old855],
      {
        text: 'Nicht mehr gültig: Für die GOÄ-Ziffer 855 gibt es am 31.12.2012 keinen Tarif: Die Sitzung kann so nicht abgerechnet werden.',
      },
    ],
    [
      'a third decimal',
      { ...line, steigerungsfaktor: 2.345 },
      s855,
      [old855],
      { text: 'Nicht mehr gültig: ' + 'Der Steigerungsfaktor darf höchstens zwei Nachkommastellen haben.' },
    ],
    ['no factor', { ...line, steigerungsfaktor: null }, s855, [old855], { text: 'Nicht mehr gültig: Der Steigerungsfaktor fehlt.' }],
    [
      'an amount other than fee × factor',
      { ...line, betrag: 96.8 },
      s855,
      [old855],
      {
        text: 'Nicht mehr gültig: Der Betrag ist nicht Einzelbetrag × Steigerungsfaktor (96,79\u00a0€).',
        einzelbetrag: 42.08,
        betrag: 96.79,
      },
    ],
  ] as const)('%s', (_what, stored, session, tarife, expected) => {
    expect(staleLine(stored, session, tarife)).toEqual(expected);
  });
});
