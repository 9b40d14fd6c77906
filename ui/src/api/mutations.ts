// Changes. Each hook resolves with the command's result and, after a success
// only, marks the cached reads that the change makes stale. Notifications are
// the screens' business.
import { useMutation, useQueryClient, type QueryClient, type QueryKey } from '@tanstack/react-query';

import {
  backupApi,
  begruendungenApi,
  dokumenteApi,
  einwilligungenApi,
  goaApi,
  mahnungenApi,
  patientsApi,
  pdfApi,
  positionenApi,
  praxisApi,
  rechnungenApi,
  sitzungenApi,
  terminabsagenApi,
  termineApi,
  therapienApi,
} from './client';
import { useAppStore } from '../state/appStore';
import { queryKeys as k } from './queryKeys';
import type {
  BackupInfo,
  Id,
  IsoDate,
  NewBegruendung,
  NewDokument,
  NewEinwilligung,
  NewGoaTarif,
  NewMahnung,
  NewPatient,
  NewRechnung,
  NewRechnungsPosition,
  NewSitzung,
  NewTermin,
  NewTerminabsage,
  NewTherapie,
  RechnungStatus,
  UpdatePraxisStammdaten,
  UpdateRechnung,
} from './types';

type Stale<V> = (variables: V) => readonly QueryKey[];

async function invalidate(client: QueryClient, keys: readonly QueryKey[]) {
  await Promise.all(keys.map((queryKey) => client.invalidateQueries({ queryKey })));
}

function useChange<V, R>(mutationFn: (variables: V) => Promise<R>, stale: Stale<V>) {
  const client = useQueryClient();
  return useMutation<R, unknown, V>({
    mutationFn,
    onSuccess: (_result, variables) => invalidate(client, stale(variables)),
  });
}

const fixed =
  (...keys: QueryKey[]): Stale<unknown> =>
  () =>
    keys;

// --- Patients
export const useCreatePatient = () => useChange((p: NewPatient) => patientsApi.create(p), fixed(k.patients.all, k.therapien.all));

// Every list that shows the patient's name.
export const useUpdatePatient = () =>
  useChange(
    (v: { id: Id; patient: NewPatient }) => patientsApi.update(v.id, v.patient),
    fixed(k.patients.all, k.therapien.all, k.sitzungen.all, k.rechnungen.all, k.dokumente.all),
  );

// Everything that is deleted with the patient.
export const useDeletePatient = () =>
  useChange(
    (id: Id) => patientsApi.delete(id),
    fixed(
      k.patients.all,
      k.therapien.all,
      k.sitzungen.all,
      k.termine.all,
      k.rechnungen.all,
      k.ueberfaelligeRechnungen.all,
      k.dokumente.all,
    ),
  );

// --- Therapies
export const useCreateTherapie = () => useChange((t: NewTherapie) => therapienApi.create(t), fixed(k.therapien.all));

export const useUpdateTherapie = () =>
  useChange((v: { id: Id; therapie: NewTherapie }) => therapienApi.update(v.id, v.therapie), fixed(k.therapien.all));

export const useDeleteTherapie = () =>
  useChange((id: Id) => therapienApi.delete(id), fixed(k.therapien.all, k.sitzungen.all, k.termine.all));

// --- Sessions
export const useCreateSitzung = () =>
  useChange(
    (s: NewSitzung) => sitzungenApi.create(s),
    (s) => [k.sitzungen.all, k.therapien.detail(s.therapieId)],
  );

export const useUpdateSitzung = () =>
  useChange((v: { id: Id; sitzung: NewSitzung }) => sitzungenApi.update(v.id, v.sitzung), fixed(k.sitzungen.all));

export const useDeleteSitzung = () =>
  useChange((id: Id) => sitzungenApi.delete(id), fixed(k.sitzungen.all, k.therapien.all));

// --- Appointments and cancellations
export const useCreateTermin = () => useChange((t: NewTermin) => termineApi.create(t), fixed(k.termine.all));

export const useUpdateTermin = () =>
  useChange((v: { id: Id; termin: NewTermin }) => termineApi.update(v.id, v.termin), fixed(k.termine.all));

export const useDeleteTermin = () =>
  useChange(
    (v: { id: Id; stornierenRechnung?: boolean | null }) => termineApi.delete(v.id, v.stornierenRechnung),
    fixed(k.termine.all, k.sitzungen.all),
  );

export const useCreateTerminabsage = () =>
  useChange((a: NewTerminabsage) => terminabsagenApi.create(a), fixed(k.termine.all));

export const useDeleteTerminabsage = () => useChange((id: Id) => terminabsagenApi.delete(id), fixed(k.termine.all));

// --- Invoices and positions
export const useCreateRechnung = () => useChange((r: NewRechnung) => rechnungenApi.create(r), fixed(k.rechnungen.all));

export const useUpdateRechnung = () =>
  useChange((v: { id: Id; rechnung: UpdateRechnung }) => rechnungenApi.update(v.id, v.rechnung), fixed(k.rechnungen.all));

export const useDeleteRechnung = () =>
  useChange((id: Id) => rechnungenApi.delete(id), fixed(k.rechnungen.all, k.sitzungen.all));

// Issuing, paying and cancelling move an invoice into or out of the overdue list.
export const useSendRechnung = () =>
  useChange((id: Id) => rechnungenApi.send(id), fixed(k.rechnungen.all, k.ueberfaelligeRechnungen.all));

export const useChangeRechnungStatus = () =>
  useChange(
    (v: { id: Id; newStatus: RechnungStatus }) => rechnungenApi.changeStatus(v.id, v.newStatus),
    fixed(k.rechnungen.all, k.sitzungen.all, k.ueberfaelligeRechnungen.all),
  );

const positionKeys = (rechnungId: Id) => [
  k.positionen.byRechnung(rechnungId),
  k.rechnungen.detail(rechnungId),
  k.rechnungTotal.byRechnung(rechnungId),
];

export const useCreateRechnungsPosition = () =>
  useChange(
    (p: NewRechnungsPosition) => positionenApi.create(p),
    (p) => [...positionKeys(p.rechnungId), k.sitzungen.all],
  );

export const useUpdateRechnungsPosition = () =>
  useChange(
    (v: { id: Id; position: NewRechnungsPosition }) => positionenApi.update(v.id, v.position),
    (v) => positionKeys(v.position.rechnungId),
  );

export const useDeleteRechnungsPosition = () =>
  useChange(
    (v: { id: Id; rechnungId: Id }) => positionenApi.delete(v.id),
    (v) => [...positionKeys(v.rechnungId), k.sitzungen.all],
  );

// --- Dunning
export const useCreateMahnung = () =>
  useChange(
    (m: NewMahnung) => mahnungenApi.create(m),
    fixed(k.mahnungen.all, k.ueberfaelligeRechnungen.all, k.rechnungen.all),
  );

// --- Consents
export const useUpsertEinwilligung = () =>
  useChange(
    (e: NewEinwilligung) => einwilligungenApi.upsert(e),
    (e) => [k.einwilligungen.status(e.patientId)],
  );

export const useWiderrufeEinwilligung = () =>
  useChange(
    (v: { patientId: Id; typ: string; widerrufenAm: IsoDate }) =>
      einwilligungenApi.widerrufe(v.patientId, v.typ, v.widerrufenAm),
    (v) => [k.einwilligungen.status(v.patientId)],
  );

// --- Letters
export const useCreateDokument = () => useChange((d: NewDokument) => dokumenteApi.create(d), fixed(k.dokumente.all));

export const useUpdateDokument = () =>
  useChange((v: { id: Id; dokument: NewDokument }) => dokumenteApi.update(v.id, v.dokument), fixed(k.dokumente.all));

export const useDeleteDokument = () => useChange((id: Id) => dokumenteApi.delete(id), fixed(k.dokumente.all));

export const useExportDokumentPdf = () => useChange((dokumentId: Id) => pdfApi.exportDokumentPdf(dokumentId), fixed());

// --- Practice, tariffs, reasons
export const useSavePraxis = () =>
  useChange((s: UpdatePraxisStammdaten) => praxisApi.save(s), fixed(k.praxis.all));

export const useCreateGoaTarif = () => useChange((t: NewGoaTarif) => goaApi.create(t), fixed(k.goaTarife.all));

export const useUpdateGoaTarif = () =>
  useChange((v: { id: Id; tarif: NewGoaTarif }) => goaApi.update(v.id, v.tarif), fixed(k.goaTarife.all));

export const useDeleteGoaTarif = () => useChange((id: Id) => goaApi.delete(id), fixed(k.goaTarife.all));

export const useCreateBegruendung = () =>
  useChange((b: NewBegruendung) => begruendungenApi.create(b), fixed(k.begruendungen.all));

export const useUpdateBegruendung = () =>
  useChange(
    (v: { id: Id; begruendung: NewBegruendung }) => begruendungenApi.update(v.id, v.begruendung),
    fixed(k.begruendungen.all),
  );

export const useDeleteBegruendung = () => useChange((id: Id) => begruendungenApi.delete(id), fixed(k.begruendungen.all));

// --- Backups
export const useCreateBackup = () => useChange<void, BackupInfo>(() => backupApi.create(), fixed(k.backups.all));

// A restore replaces every record and leaves the database locked: every cached
// read is stale, and the interface locks too (which empties the cache, see
// clearCacheOnLock), so that the gate asks for the password of the backup's time.
export function useRestoreBackup() {
  const client = useQueryClient();
  const setDatabaseUnlocked = useAppStore((s) => s.setDatabaseUnlocked);
  return useMutation<string, unknown, { backupPath: string; password: string }>({
    mutationFn: ({ backupPath, password }) => backupApi.restore(backupPath, password),
    onSuccess: async () => {
      await client.invalidateQueries();
      setDatabaseUnlocked(false);
    },
  });
}
