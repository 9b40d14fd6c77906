// The change → stale reads table against an independent account of the data:
// which kinds of record each cached read shows (also through derived members:
// names, counts, states, amounts) and which kinds each command writes in the
// back end. Every read that shows a written kind must be marked stale.
import type { QueryKey } from '@tanstack/react-query';
import { describe, expect, it } from 'vitest';

import { queryKeys as k } from '../src/api/queryKeys';
import { STALE_AFTER, type ChangeName } from '../src/api/staleAfter';
import { startsWith } from './queryKeyMatch';

type Kind =
  | 'patient'
  | 'therapie'
  | 'sitzung'
  | 'termin'
  | 'absage'
  | 'rechnung'
  | 'position'
  | 'mahnung'
  | 'einwilligung'
  | 'dokument'
  | 'tarif'
  | 'begruendung'
  | 'praxis'
  | 'backup';

const R = 3; // the invoice, therapy and patient the reads and changes are about
const P = 1;
const T = 7;

// Each read: the kinds it lists or counts (a new record of the kind changes it)
// and the kinds it copies members from (only a changed record does). Deletion
// summaries are left out: they are read afresh whenever they are asked for.
type Read = [QueryKey, Kind[], Kind[]];
const SESSION: [Kind[], Kind[]] = [
  ['sitzung', 'position', 'rechnung'],
  ['therapie', 'patient', 'termin'],
];
const READS: Read[] = [
  [k.patienten.all, ['patient'], []],
  [k.patienten.detail(P), ['patient'], []],
  [k.patienten.search('ab'), ['patient'], []],
  // A therapy counts its sessions and shows its patient's name.
  [k.therapien.all, ['therapie', 'sitzung'], ['patient']],
  [k.therapien.detail(T), ['therapie', 'sitzung'], ['patient']],
  [k.therapien.byPatient(P), ['therapie', 'sitzung'], ['patient']],
  // A session is billed when a position of a live invoice names it; it shows its
  // patient (through its therapy) and its appointment's day and time.
  [k.sitzungen.all, ...SESSION],
  [k.sitzungen.detail(5), ...SESSION],
  [k.sitzungen.byTherapie(T), ...SESSION],
  [k.sitzungen.unbilled(P), ...SESSION],
  [k.sitzungen.unbilled(), ...SESSION],
  [k.sitzungen.rechnungInfo(5), ['position', 'rechnung'], []],
  [k.sitzungen.betraege([5]), ['tarif'], ['sitzung', 'patient']],
  [k.termine.range('2026-01-01', '2026-01-31'), ['termin', 'absage'], []],
  [k.goaTarife.all, ['tarif'], []],
  // An invoice is "gemahnt" through its dunning letters and shows its patient's name.
  [k.rechnungen.all, ['rechnung', 'mahnung'], ['patient']],
  [k.rechnungen.detail(R), ['rechnung', 'mahnung'], ['patient']],
  [k.rechnungen.byPatient(P), ['rechnung', 'mahnung'], ['patient']],
  [k.positionen.byRechnung(R), ['position'], []],
  [k.rechnungTotal.byRechnung(R), ['position'], []],
  [k.mahnungen.byRechnung(R), ['mahnung'], []],
  [k.mahnungen.nextStufe(R), ['mahnung'], []],
  // Sent invoices past their due date, with their open amount and next level.
  [k.ueberfaelligeRechnungen.all, ['rechnung', 'position', 'mahnung'], ['patient']],
  [k.einwilligungen.status(P), ['einwilligung'], []],
  [k.dokumente.all, ['dokument'], ['patient']],
  [k.dokumente.detail(4), ['dokument'], ['patient']],
  [k.dokumente.byPatient(P), ['dokument'], ['patient']],
  [k.begruendungen.all, ['begruendung'], []],
  [k.praxis.all, ['praxis'], []],
  [k.backups.all, ['backup'], []],
];

const position = { rechnungId: R, beschreibung: 'x', betrag: 10 };

// What each command creates and what it changes or deletes, with the arguments the screens pass.
type Write = [unknown, Kind[], Kind[]];
const WRITES: Record<ChangeName, Write> = {
  createPatient: [{}, ['patient', 'therapie'], []],
  updatePatient: [{ id: P }, [], ['patient']],
  deletePatient: [P, [], ['patient', 'therapie', 'sitzung', 'termin', 'rechnung', 'position', 'mahnung', 'einwilligung', 'dokument']],
  createTherapie: [{ patientId: P }, ['therapie'], []],
  updateTherapie: [{ id: T }, [], ['therapie']],
  deleteTherapie: [T, [], ['therapie', 'sitzung', 'termin']],
  createSitzung: [{ therapieId: T }, ['sitzung'], []],
  updateSitzung: [{ id: 5 }, [], ['sitzung']],
  deleteSitzung: [5, [], ['sitzung', 'termin']],
  createTermin: [{}, ['termin'], []],
  updateTermin: [{ id: 2 }, [], ['termin']],
  deleteTermin: [{ id: 2, stornierenRechnung: true }, [], ['termin', 'sitzung', 'position', 'rechnung']],
  createTerminabsage: [{ terminId: 2 }, ['absage'], []],
  deleteTerminabsage: [9, [], ['absage']],
  createRechnung: [{ patientId: P }, ['rechnung'], []],
  updateRechnung: [{ id: R }, [], ['rechnung']],
  deleteRechnung: [R, [], ['rechnung', 'position', 'mahnung']],
  sendRechnung: [R, [], ['rechnung']],
  changeRechnungStatus: [{ id: R, newStatus: 'storniert' }, [], ['rechnung']],
  createRechnungsPosition: [position, ['position'], []],
  updateRechnungsPosition: [{ id: 6, position }, [], ['position']],
  deleteRechnungsPosition: [{ id: 6, rechnungId: R }, [], ['position']],
  createMahnung: [{ rechnungId: R }, ['mahnung'], []],
  upsertEinwilligung: [{ patientId: P }, ['einwilligung'], ['einwilligung']],
  widerrufeEinwilligung: [{ patientId: P }, [], ['einwilligung']],
  createDokument: [{ patientId: P }, ['dokument'], []],
  updateDokument: [{ id: 4 }, [], ['dokument']],
  deleteDokument: [4, [], ['dokument']],
  exportDokumentPdf: [4, [], []],
  savePraxis: [{}, [], ['praxis']],
  createGoaTarif: [{}, ['tarif'], []],
  updateGoaTarif: [{ id: 1 }, [], ['tarif']],
  deleteGoaTarif: [1, [], ['tarif']],
  createBegruendung: [{}, ['begruendung'], []],
  updateBegruendung: [{ id: 1 }, [], ['begruendung']],
  deleteBegruendung: [1, [], ['begruendung']],
  createBackup: [undefined, ['backup'], []],
};

const touches = ([, counts, copies]: Read, [, creates, changes]: Write) =>
  counts.some((c) => creates.includes(c) || changes.includes(c)) || copies.some((c) => changes.includes(c));

const staleKeys = (change: ChangeName, variables: unknown) => (STALE_AFTER[change] as (v: unknown) => readonly QueryKey[])(variables);

describe('reads made stale by a change', () => {
  it.each(Object.keys(WRITES) as ChangeName[])('%s marks every read that shows what it writes', (change) => {
    const write = WRITES[change];
    const keys = staleKeys(change, write[0]);
    const missed = READS.filter((read) => touches(read, write))
      .filter(([read]) => !keys.some((key) => startsWith(read, key)))
      .map(([read]) => read);
    expect(missed).toEqual([]);
  });

  it('names only keys of the cache', () => {
    const firsts = new Set(READS.map(([read]) => read[0]));
    for (const change of Object.keys(WRITES) as ChangeName[])
      for (const key of staleKeys(change, WRITES[change][0])) expect(firsts, `${change}: ${String(key)}`).toContain(key[0]);
  });

  it('leaves the reads of other records alone', () => {
    // A position of invoice 3 does not touch another invoice's positions or total.
    const keys = staleKeys('createRechnungsPosition', position);
    for (const other of [k.positionen.byRechnung(4), k.rechnungTotal.byRechnung(4), k.rechnungen.detail(4)])
      expect(keys.some((key) => startsWith(other, key))).toBe(false);
    // A consent changes one patient's status only; the practice data is untouched by invoices.
    expect(staleKeys('upsertEinwilligung', { patientId: P }).some((key) => startsWith(k.einwilligungen.status(2), key))).toBe(false);
    expect(staleKeys('sendRechnung', R).some((key) => startsWith(k.praxis.all, key))).toBe(false);
  });

  it('covers every change of the table', () => {
    expect(Object.keys(WRITES).sort()).toEqual(Object.keys(STALE_AFTER).sort());
  });
});
