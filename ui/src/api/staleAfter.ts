// Which cached reads each change makes stale: every read that shows a record
// the command writes, directly or through a derived member (a name, a count, a
// status, an amount). A key marks every read whose key begins with it.
import type { QueryKey } from '@tanstack/react-query';

import { queryKeys as k } from './queryKeys';
import type { Id, NewRechnungsPosition, NewSitzung } from './types';

type Keys = readonly QueryKey[];

// Reads that show invoices: their lists and pages, the overdue list, and the
// sessions' billing state.
const rechnungenReads: Keys = [k.rechnungen.all, k.ueberfaelligeRechnungen.all, k.sitzungen.all];

// A position bills a session and makes up its invoice's total and open amount.
const positionReads = (rechnungId: Id): Keys => [
  k.positionen.byRechnung(rechnungId),
  k.rechnungen.detail(rechnungId),
  k.rechnungTotal.byRechnung(rechnungId),
  k.sitzungen.all,
  k.ueberfaelligeRechnungen.all,
];

// Sessions are counted on their therapy and carry their appointment's day and time.
const sitzungenReads: Keys = [k.sitzungen.all, k.therapien.all];

export const STALE_AFTER = {
  // The back end gives every new patient a running therapy.
  createPatient: () => [k.patienten.all, k.therapien.all],
  // The patient's name shows on every list.
  updatePatient: () => [
    k.patienten.all,
    k.therapien.all,
    k.sitzungen.all,
    k.rechnungen.all,
    k.ueberfaelligeRechnungen.all,
    k.dokumente.all,
  ],
  // Everything that is deleted with the patient.
  deletePatient: () => [
    k.patienten.all,
    k.therapien.all,
    k.sitzungen.all,
    k.termine.all,
    k.rechnungen.all,
    k.positionen.all,
    k.rechnungTotal.all,
    k.mahnungen.all,
    k.ueberfaelligeRechnungen.all,
    k.einwilligungen.all,
    k.dokumente.all,
  ],

  createTherapie: () => [k.therapien.all],
  // Sessions show their therapy's patient.
  updateTherapie: () => [k.therapien.all, k.sitzungen.all],
  // Its sessions and their appointments go with it.
  deleteTherapie: () => [k.therapien.all, k.sitzungen.all, k.termine.all],

  createSitzung: (_s: NewSitzung) => sitzungenReads,
  updateSitzung: () => sitzungenReads,
  // The appointment goes with its last session.
  deleteSitzung: () => [...sitzungenReads, k.termine.all],

  createTermin: () => [k.termine.all],
  updateTermin: () => [k.termine.all, k.sitzungen.all],
  // Its sessions go with it; their draft positions are dropped, sent invoices cancelled.
  deleteTermin: () => [k.termine.all, ...sitzungenReads, ...rechnungenReads, k.positionen.all, k.rechnungTotal.all],
  createTerminabsage: () => [k.termine.all],
  deleteTerminabsage: () => [k.termine.all],

  createRechnung: () => rechnungenReads,
  updateRechnung: () => rechnungenReads,
  deleteRechnung: () => [...rechnungenReads, k.positionen.all, k.rechnungTotal.all, k.mahnungen.all],
  // Issuing gives the number and the due date the overdue list counts from.
  sendRechnung: () => rechnungenReads,
  changeRechnungStatus: () => rechnungenReads,

  createRechnungsPosition: (p: NewRechnungsPosition) => positionReads(p.rechnungId),
  // A position moved to another invoice leaves the old invoice's reads stale too.
  updateRechnungsPosition: (v: { position: NewRechnungsPosition }) => [
    ...positionReads(v.position.rechnungId),
    k.positionen.all,
    k.rechnungTotal.all,
  ],
  deleteRechnungsPosition: (v: { rechnungId: Id }) => positionReads(v.rechnungId),

  createMahnung: () => [k.mahnungen.all, k.ueberfaelligeRechnungen.all, k.rechnungen.all],

  upsertEinwilligung: (e: { patientId: Id }) => [k.einwilligungen.status(e.patientId)],
  widerrufeEinwilligung: (v: { patientId: Id }) => [k.einwilligungen.status(v.patientId)],

  createDokument: () => [k.dokumente.all],
  updateDokument: () => [k.dokumente.all],
  deleteDokument: () => [k.dokumente.all],
  exportDokumentPdf: () => [],

  savePraxis: () => [k.praxis.all],

  // Session fees are priced from the tariffs.
  createGoaTarif: () => [k.goaTarife.all, k.sitzungen.betraegeAll],
  updateGoaTarif: () => [k.goaTarife.all, k.sitzungen.betraegeAll],
  deleteGoaTarif: () => [k.goaTarife.all, k.sitzungen.betraegeAll],

  createBegruendung: () => [k.begruendungen.all],
  updateBegruendung: () => [k.begruendungen.all],
  deleteBegruendung: () => [k.begruendungen.all],

  createBackup: () => [k.backups.all],
} satisfies Record<string, (variables: never) => Keys>;

export type ChangeName = keyof typeof STALE_AFTER;
