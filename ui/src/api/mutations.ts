// Changes. Each hook resolves with the command's result and, after a success
// only, marks the cached reads that ./staleAfter names for it. Notifications are
// the screens' business.
import { useQueryClient, type QueryClient, type QueryKey } from '@tanstack/react-query';

import {
  backupApi,
  begruendungenApi,
  dokumenteApi,
  einwilligungenApi,
  goaApi,
  mahnungenApi,
  patientenApi,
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
import { forgetKeptEdits } from '../state/unsavedWork';
import { useOneChange } from './oneAtATime';
import { isRecoveryCode, normalizeRecoveryCode } from './recoveryCode';
import { STALE_AFTER, type ChangeName } from './staleAfter';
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
  NewRechnungsPosition,
  NewSitzung,
  NewTermin,
  NewTerminabsage,
  NewTherapie,
  RechnungStatus,
  UpdatePraxisStammdaten,
  UpdateRechnung,
} from './types';

async function invalidate(client: QueryClient, keys: readonly QueryKey[]) {
  await Promise.all(keys.map((queryKey) => client.invalidateQueries({ queryKey })));
}

/** Marks what `change` made stale; for screens that send a command outside a hook. */
export function refreshAfter<N extends ChangeName>(
  client: QueryClient,
  change: N,
  variables: Parameters<(typeof STALE_AFTER)[N]> extends [infer V] ? V : unknown,
) {
  return invalidate(client, (STALE_AFTER[change] as (v: unknown) => readonly QueryKey[])(variables));
}

function useChange<V, R>(change: ChangeName, mutationFn: (variables: V) => Promise<R>) {
  const client = useQueryClient();
  const stale = STALE_AFTER[change] as (v: V) => readonly QueryKey[];
  return useOneChange<R, V>({
    mutationFn,
    onSuccess: (_result, variables) => invalidate(client, stale(variables)),
  });
}

// --- Patients
export const useCreatePatient = () => useChange('createPatient', (p: NewPatient) => patientenApi.create(p));
export const useUpdatePatient = () =>
  useChange('updatePatient', (v: { id: Id; patient: NewPatient }) => patientenApi.update(v.id, v.patient));
export const useDeletePatient = () => useChange('deletePatient', (id: Id) => patientenApi.delete(id));

// --- Therapies
export const useCreateTherapie = () => useChange('createTherapie', (t: NewTherapie) => therapienApi.create(t));
export const useUpdateTherapie = () =>
  useChange('updateTherapie', (v: { id: Id; therapie: NewTherapie }) => therapienApi.update(v.id, v.therapie));
export const useDeleteTherapie = () => useChange('deleteTherapie', (id: Id) => therapienApi.delete(id));

// --- Sessions
export const useCreateSitzung = () => useChange('createSitzung', (s: NewSitzung) => sitzungenApi.create(s));
export const useUpdateSitzung = () =>
  useChange('updateSitzung', (v: { id: Id; sitzung: NewSitzung }) => sitzungenApi.update(v.id, v.sitzung));
export const useDeleteSitzung = () => useChange('deleteSitzung', (id: Id) => sitzungenApi.delete(id));

// --- Appointments and cancellations
export const useCreateTermin = () => useChange('createTermin', (t: NewTermin) => termineApi.create(t));
export const useUpdateTermin = () => useChange('updateTermin', (v: { id: Id; termin: NewTermin }) => termineApi.update(v.id, v.termin));
export const useDeleteTermin = () =>
  useChange('deleteTermin', (v: { id: Id; stornierenRechnung?: boolean | null }) => termineApi.delete(v.id, v.stornierenRechnung));
export const useCreateTerminabsage = () => useChange('createTerminabsage', (a: NewTerminabsage) => terminabsagenApi.create(a));
export const useDeleteTerminabsage = () => useChange('deleteTerminabsage', (id: Id) => terminabsagenApi.delete(id));

// --- Invoices and positions
export const useUpdateRechnung = () =>
  useChange('updateRechnung', (v: { id: Id; rechnung: UpdateRechnung }) => rechnungenApi.update(v.id, v.rechnung));
export const useDeleteRechnung = () => useChange('deleteRechnung', (id: Id) => rechnungenApi.delete(id));
export const useSendRechnung = () => useChange('sendRechnung', (id: Id) => rechnungenApi.send(id));
export const useChangeRechnungStatus = () =>
  useChange('changeRechnungStatus', (v: { id: Id; newStatus: RechnungStatus }) => rechnungenApi.changeStatus(v.id, v.newStatus));
export const useCreateRechnungsPosition = () => useChange('createRechnungsPosition', (p: NewRechnungsPosition) => positionenApi.create(p));
export const useUpdateRechnungsPosition = () =>
  useChange('updateRechnungsPosition', (v: { id: Id; position: NewRechnungsPosition }) => positionenApi.update(v.id, v.position));
export const useDeleteRechnungsPosition = () =>
  useChange('deleteRechnungsPosition', (v: { id: Id; rechnungId: Id }) => positionenApi.delete(v.id));

// --- Dunning
export const useCreateMahnung = () => useChange('createMahnung', (m: NewMahnung) => mahnungenApi.create(m));

// --- Consents
export const useUpsertEinwilligung = () => useChange('upsertEinwilligung', (e: NewEinwilligung) => einwilligungenApi.upsert(e));
export const useWiderrufeEinwilligung = () =>
  useChange('widerrufeEinwilligung', (v: { patientId: Id; typ: string; widerrufenAm: IsoDate }) =>
    einwilligungenApi.widerrufe(v.patientId, v.typ, v.widerrufenAm),
  );

// --- Letters
export const useCreateDokument = () => useChange('createDokument', (d: NewDokument) => dokumenteApi.create(d));
export const useUpdateDokument = () =>
  useChange('updateDokument', (v: { id: Id; dokument: NewDokument }) => dokumenteApi.update(v.id, v.dokument));
export const useDeleteDokument = () => useChange('deleteDokument', (id: Id) => dokumenteApi.delete(id));
export const useExportDokumentPdf = () => useChange('exportDokumentPdf', (dokumentId: Id) => pdfApi.exportDokumentPdf(dokumentId));

// --- Practice, tariffs, reasons
export const useSavePraxis = () => useChange('savePraxis', (s: UpdatePraxisStammdaten) => praxisApi.save(s));
export const useCreateGoaTarif = () => useChange('createGoaTarif', (t: NewGoaTarif) => goaApi.create(t));
export const useUpdateGoaTarif = () => useChange('updateGoaTarif', (v: { id: Id; tarif: NewGoaTarif }) => goaApi.update(v.id, v.tarif));
export const useDeleteGoaTarif = () => useChange('deleteGoaTarif', (id: Id) => goaApi.delete(id));
export const useCreateBegruendung = () => useChange('createBegruendung', (b: NewBegruendung) => begruendungenApi.create(b));
export const useUpdateBegruendung = () =>
  useChange('updateBegruendung', (v: { id: Id; begruendung: NewBegruendung }) => begruendungenApi.update(v.id, v.begruendung));
export const useDeleteBegruendung = () => useChange('deleteBegruendung', (id: Id) => begruendungenApi.delete(id));

// --- Backups
export const useCreateBackup = () => useChange<void, BackupInfo>('createBackup', () => backupApi.create());

// A restore replaces every record and leaves the database locked: every cached
// read is stale, and the interface locks too (which empties the cache, see
// clearCacheOnLock), so that the gate asks for the password of the backup's time,
// or, where the backup was opened with its recovery code, leads to a new password with it.
export function useRestoreBackup() {
  const client = useQueryClient();
  const setDatabaseUnlocked = useAppStore((s) => s.setDatabaseUnlocked);
  const setRestoredRecoveryCode = useAppStore((s) => s.setRestoredRecoveryCode);
  return useOneChange<string, { backupPath: string; password: string }>({
    mutationFn: ({ backupPath, password }) =>
      backupApi.restore(backupPath, password, isRecoveryCode(password) ? normalizeRecoveryCode(password) : undefined),
    onSuccess: async (_, { password }) => {
      await client.invalidateQueries();
      forgetKeptEdits();
      setRestoredRecoveryCode(isRecoveryCode(password) ? normalizeRecoveryCode(password) : null);
      setDatabaseUnlocked(false);
    },
  });
}
