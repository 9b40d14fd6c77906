// Reads through the query cache, one hook per key of ./queryKeys. A list read
// gives an empty list until its first answer arrives (and while it fails).
import { useQuery, type UseQueryResult } from '@tanstack/react-query';

import {
  backupApi,
  begruendungenApi,
  billingApi,
  dokumenteApi,
  einwilligungenApi,
  goaApi,
  mahnungenApi,
  patientsApi,
  positionenApi,
  praxisApi,
  rechnungenApi,
  sitzungenApi,
  termineApi,
  therapienApi,
} from './client';
import { isSet, queryKeys } from './queryKeys';
import type { Id, IsoDate } from './types';

const EMPTY: readonly never[] = Object.freeze([]);

export type ListQueryResult<T> = Omit<UseQueryResult<T[]>, 'data'> & { data: T[] };

function listOf<T>(result: UseQueryResult<T[]>): ListQueryResult<T> {
  return { ...result, data: result.data ?? (EMPTY as unknown as T[]) };
}

const id0 = (id: Id | null | undefined) => (isSet(id) ? id : 0);

// --- Patients
export const usePatients = () => listOf(useQuery({ queryKey: queryKeys.patients.all, queryFn: patientsApi.getAll }));

export const usePatient = (id: Id | null | undefined) =>
  useQuery({ queryKey: queryKeys.patients.detail(id0(id)), queryFn: () => patientsApi.getById(id0(id)), enabled: isSet(id) });

export const useSearchPatients = (text: string) =>
  useQuery({
    queryKey: queryKeys.patients.search(text),
    queryFn: () => patientsApi.search(text),
    enabled: text.length >= 2,
  });

export const usePatientDeletionSummary = (id: Id | null | undefined) =>
  useQuery({
    queryKey: queryKeys.patients.deletionSummary(id0(id)),
    queryFn: () => patientsApi.getDeletionSummary(id0(id)),
    enabled: isSet(id),
  });

// --- Therapies
export const useTherapien = () => listOf(useQuery({ queryKey: queryKeys.therapien.all, queryFn: therapienApi.getAll }));

export const useTherapie = (id: Id | null | undefined) =>
  useQuery({ queryKey: queryKeys.therapien.detail(id0(id)), queryFn: () => therapienApi.getById(id0(id)), enabled: isSet(id) });

export const useTherapienByPatient = (patientId: Id | null | undefined) =>
  listOf(
    useQuery({
      queryKey: queryKeys.therapien.byPatient(id0(patientId)),
      queryFn: () => therapienApi.getByPatient(id0(patientId)),
      enabled: isSet(patientId),
    }),
  );

export const useTherapieDeletionSummary = (id: Id | null | undefined) =>
  useQuery({
    queryKey: queryKeys.therapien.deletionSummary(id0(id)),
    queryFn: () => therapienApi.getDeletionSummary(id0(id)),
    enabled: isSet(id),
  });

// --- Sessions
export const useSitzungen = () => listOf(useQuery({ queryKey: queryKeys.sitzungen.all, queryFn: sitzungenApi.getAll }));

export const useSitzung = (id: Id | null | undefined) =>
  useQuery({ queryKey: queryKeys.sitzungen.detail(id0(id)), queryFn: () => sitzungenApi.getById(id0(id)), enabled: isSet(id) });

export const useSitzungenByTherapie = (therapieId: Id | null | undefined) =>
  listOf(
    useQuery({
      queryKey: queryKeys.sitzungen.byTherapie(id0(therapieId)),
      queryFn: () => sitzungenApi.getByTherapie(id0(therapieId)),
      enabled: isSet(therapieId),
    }),
  );

export const useSitzungRechnungInfo = (id: Id | null | undefined) =>
  useQuery({
    queryKey: queryKeys.sitzungen.rechnungInfo(id0(id)),
    queryFn: () => sitzungenApi.getRechnungInfo(id0(id)),
    enabled: isSet(id),
  });

export const useUnbilledSitzungen = (patientId?: Id | null) =>
  listOf(
    useQuery({
      queryKey: queryKeys.sitzungen.unbilled(patientId),
      queryFn: () => billingApi.getUnbilledSitzungen(patientId),
    }),
  );

// --- Appointments
export const useTermineByDateRange = (start: IsoDate | null | undefined, end: IsoDate | null | undefined) =>
  listOf(
    useQuery({
      queryKey: queryKeys.termine.range(start ?? '', end ?? ''),
      queryFn: () => termineApi.getByDateRange(start ?? '', end ?? ''),
      enabled: !!start && !!end,
    }),
  );

// --- Billing
export const useGoaTarife = () => listOf(useQuery({ queryKey: queryKeys.goaTarife.all, queryFn: goaApi.getAll }));

export const useRechnungen = () =>
  listOf(useQuery({ queryKey: queryKeys.rechnungen.all, queryFn: rechnungenApi.getAll }));

export const useRechnung = (id: Id | null | undefined) =>
  useQuery({ queryKey: queryKeys.rechnungen.detail(id0(id)), queryFn: () => rechnungenApi.getById(id0(id)), enabled: isSet(id) });

export const useRechnungenByPatient = (patientId: Id | null | undefined) =>
  listOf(
    useQuery({
      queryKey: queryKeys.rechnungen.byPatient(id0(patientId)),
      queryFn: () => rechnungenApi.getByPatient(id0(patientId)),
      enabled: isSet(patientId),
    }),
  );

export const useRechnungsPositionen = (rechnungId: Id | null | undefined) =>
  listOf(
    useQuery({
      queryKey: queryKeys.positionen.byRechnung(id0(rechnungId)),
      queryFn: () => positionenApi.getByRechnung(id0(rechnungId)),
      enabled: isSet(rechnungId),
    }),
  );

export const useRechnungTotal = (rechnungId: Id | null | undefined) =>
  useQuery({
    queryKey: queryKeys.rechnungTotal.byRechnung(id0(rechnungId)),
    queryFn: () => billingApi.calculateRechnungTotal(id0(rechnungId)),
    enabled: isSet(rechnungId),
  });

export const useMahnungenByRechnung = (rechnungId: Id | null | undefined) =>
  listOf(
    useQuery({
      queryKey: queryKeys.mahnungen.byRechnung(id0(rechnungId)),
      queryFn: () => mahnungenApi.getByRechnung(id0(rechnungId)),
      enabled: isSet(rechnungId),
    }),
  );

export const useNextMahnstufe = (rechnungId: Id | null | undefined) =>
  useQuery({
    queryKey: queryKeys.mahnungen.nextStufe(id0(rechnungId)),
    queryFn: () => mahnungenApi.getNextMahnstufe(id0(rechnungId)),
    enabled: isSet(rechnungId),
  });

export const useUeberfaelligeRechnungen = () =>
  listOf(useQuery({ queryKey: queryKeys.ueberfaelligeRechnungen.all, queryFn: mahnungenApi.getUeberfaellige }));

export const useBegruendungen = () =>
  listOf(useQuery({ queryKey: queryKeys.begruendungen.all, queryFn: begruendungenApi.getAll }));

// --- Consents and letters
export const useEinwilligungsStatus = (patientId: Id | null | undefined) =>
  useQuery({
    queryKey: queryKeys.einwilligungen.status(id0(patientId)),
    queryFn: () => einwilligungenApi.getStatus(id0(patientId)),
    enabled: isSet(patientId),
  });

export const useDokumente = () => listOf(useQuery({ queryKey: queryKeys.dokumente.all, queryFn: dokumenteApi.getAll }));

export const useDokument = (id: Id | null | undefined) =>
  useQuery({ queryKey: queryKeys.dokumente.detail(id0(id)), queryFn: () => dokumenteApi.getById(id0(id)), enabled: isSet(id) });

export const useDokumenteByPatient = (patientId: Id | null | undefined) =>
  listOf(
    useQuery({
      queryKey: queryKeys.dokumente.byPatient(id0(patientId)),
      queryFn: () => dokumenteApi.getByPatient(id0(patientId)),
      enabled: isSet(patientId),
    }),
  );

// --- Practice and maintenance
export const usePraxis = () => useQuery({ queryKey: queryKeys.praxis.all, queryFn: praxisApi.get });

export const useBackups = () => useQuery({ queryKey: queryKeys.backups.all, queryFn: () => backupApi.list() });
