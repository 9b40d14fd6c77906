// Reads through the query cache, one hook per key of ./queryKeys. A list read
// gives an empty list until its first answer arrives (and while it fails).
import { keepPreviousData, useInfiniteQuery, useQuery, type QueryClient, type QueryKey, type UseQueryResult } from '@tanstack/react-query';
import { useEffect } from 'react';

import {
  backupApi,
  begruendungenApi,
  abrechnungApi,
  dashboardApi,
  dokumenteApi,
  einwilligungenApi,
  goaApi,
  mahnungenApi,
  patientenApi,
  positionenApi,
  praxisApi,
  rechnungenApi,
  sitzungenApi,
  termineApi,
  therapienApi,
} from './client';
import { isSet, queryKeys as k } from './queryKeys';
import type { DashboardSummary, Id, IsoDate, PraxisStammdaten, SitzungenFilter, Termin } from './types';

type MaybeId = Id | null | undefined;

const EMPTY: readonly never[] = Object.freeze([]);

export type ListQueryResult<T> = Omit<UseQueryResult<T[]>, 'data'> & { data: T[] };

function listOf<T>(result: UseQueryResult<T[]>): ListQueryResult<T> {
  return { ...result, data: result.data ?? (EMPTY as unknown as T[]) };
}

const id0 = (id: MaybeId) => (isSet(id) ? id : 0);

/** A read of a whole list; `enabled` false holds it back (nothing is sent). */
function useList<T>(queryKey: QueryKey, fetch: () => Promise<T[]>, enabled = true) {
  return listOf(useQuery({ queryKey, queryFn: () => fetch(), enabled }));
}

/** A read about one id, sent only while the id is set. */
function useById<T>(key: (id: Id) => QueryKey, fetch: (id: Id) => Promise<T>, id: MaybeId) {
  return useQuery({ queryKey: key(id0(id)), queryFn: () => fetch(id0(id)), enabled: isSet(id) });
}

// What deleting would take along counts records of several kinds; it is read
// afresh each time the question is asked, never answered from the cache.
function useDeletionSummary<T>(key: (id: Id) => QueryKey, fetch: (id: Id) => Promise<T>, id: MaybeId) {
  return useQuery({
    queryKey: key(id0(id)),
    queryFn: () => fetch(id0(id)),
    enabled: isSet(id),
    staleTime: 0,
    gcTime: 0,
  });
}

// --- Patients
export const usePatienten = (enabled = true) => useList(k.patienten.all, patientenApi.getAll, enabled);
export const usePatient = (id: MaybeId) => useById(k.patienten.detail, patientenApi.getById, id);
export const usePatientDeletionSummary = (id: MaybeId) =>
  useDeletionSummary(k.patienten.deletionSummary, patientenApi.getDeletionSummary, id);
export const useSearchPatienten = (text: string) =>
  useQuery({ queryKey: k.patienten.search(text), queryFn: () => patientenApi.search(text), enabled: text.length >= 2 });

// --- Therapies
export const useTherapien = (enabled = true) => useList(k.therapien.all, therapienApi.getAll, enabled);
export const useTherapie = (id: MaybeId) => useById(k.therapien.detail, therapienApi.getById, id);
export const useTherapienByPatient = (patientId: MaybeId) => listOf(useById(k.therapien.byPatient, therapienApi.getByPatient, patientId));
export const useTherapieDeletionSummary = (id: MaybeId) =>
  useDeletionSummary(k.therapien.deletionSummary, therapienApi.getDeletionSummary, id);

// --- Sessions
export const useSitzungen = () => useList(k.sitzungen.all, sitzungenApi.getAll);
/** Pages of the session screen's list, read as it scrolls; a new filter keeps the old pages shown until it answers. */
export const SITZUNGEN_SEITE = 50;
export const useSitzungenSeiten = (filter: SitzungenFilter) =>
  useInfiniteQuery({
    queryKey: k.sitzungen.seiten(filter),
    queryFn: ({ pageParam }) =>
      sitzungenApi.getSeite(filter.abrechnung, filter.dokumentation, filter.suche, filter.heute, pageParam, SITZUNGEN_SEITE),
    initialPageParam: 0,
    getNextPageParam: (last, pages) => {
      const loaded = pages.reduce((n, p) => n + p.sitzungen.length, 0);
      return last.sitzungen.length > 0 && loaded < last.gesamt ? loaded : undefined;
    },
    placeholderData: keepPreviousData,
  });
export const useSitzung = (id: MaybeId) => useById(k.sitzungen.detail, sitzungenApi.getById, id);
export const useSitzungenByTherapie = (therapieId: MaybeId) =>
  listOf(useById(k.sitzungen.byTherapie, sitzungenApi.getByTherapie, therapieId));
export const useSitzungRechnungInfo = (id: MaybeId) => useById(k.sitzungen.rechnungInfo, sitzungenApi.getRechnungInfo, id);
/** Without a patient (or with 0): the unbilled sessions of all patients. */
export const useUnbilledSitzungen = (patientId?: MaybeId) =>
  useList(k.sitzungen.unbilled(patientId), () => abrechnungApi.getUnbilledSitzungen(patientId));

// --- Appointments
const termineRange = (start: IsoDate, end: IsoDate) => ({
  queryKey: k.termine.range(start, end),
  queryFn: () => termineApi.getByDateRange(start, end),
});

export const useTermineByDateRange = (start: IsoDate | null | undefined, end: IsoDate | null | undefined) =>
  listOf(useQuery({ ...termineRange(start ?? '', end ?? ''), enabled: !!start && !!end }));

/** Starts reading a range now (unless the cache holds it fresh), so that the read runs while the page renders. */
export const prefetchTermineByDateRange = (client: QueryClient, start: IsoDate, end: IsoDate) =>
  client.prefetchQuery(termineRange(start, end));

// --- Billing
export const useGoaTarife = () => useList(k.goaTarife.all, goaApi.getAll);
export const useRechnungen = (enabled = true) => useList(k.rechnungen.all, rechnungenApi.getAll, enabled);
export const useRechnung = (id: MaybeId) => useById(k.rechnungen.detail, rechnungenApi.getById, id);
export const useRechnungenByPatient = (patientId: MaybeId) =>
  listOf(useById(k.rechnungen.byPatient, rechnungenApi.getByPatient, patientId));
export const useRechnungsPositionen = (rechnungId: MaybeId) =>
  listOf(useById(k.positionen.byRechnung, positionenApi.getByRechnung, rechnungId));
export const useRechnungTotal = (rechnungId: MaybeId) =>
  useById(k.rechnungTotal.byRechnung, abrechnungApi.calculateRechnungTotal, rechnungId);
export const useMahnungenByRechnung = (rechnungId: MaybeId) =>
  listOf(useById(k.mahnungen.byRechnung, mahnungenApi.getByRechnung, rechnungId));
export const useNextMahnstufe = (rechnungId: MaybeId) => useById(k.mahnungen.nextStufe, mahnungenApi.getNextMahnstufe, rechnungId);
// --- Dashboard
const praxisRead = { queryKey: k.praxis.all, queryFn: () => praxisApi.get() };
const dashboardSummary = (datum: IsoDate) => ({
  queryKey: k.dashboard.summary(datum),
  queryFn: () => dashboardApi.getSummary(datum),
});

// Set while the summary read as the database opened is the one the dashboard's first
// showing takes; that showing's end clears it.
let summaryReadAtUnlock = false;

/**
 * The dashboard's summary of the local day `datum`. It stands for several lists at
 * once, so it is asked again whenever the dashboard shows (the cached answer shows
 * meanwhile) instead of being marked stale by every change; only the read sent as
 * the database opened (prefetchDashboard) counts as the first showing's own.
 */
export function useDashboardSummary(datum: IsoDate) {
  useEffect(
    () => () => {
      summaryReadAtUnlock = false;
    },
    [],
  );
  return useQuery({
    ...dashboardSummary(datum),
    staleTime: 0,
    // The cache is emptied at every lock, so an answer stored once is the unlock's read.
    refetchOnMount: (query) => !(summaryReadAtUnlock && query.state.dataUpdateCount === 1),
  });
}

/**
 * Sends the dashboard's three reads (its summary, today's appointments, the practice
 * for the greeting) under the keys the dashboard reads them by; settles when all three have.
 */
export function prefetchDashboard(client: QueryClient, datum: IsoDate): Promise<unknown> {
  summaryReadAtUnlock = true;
  return Promise.all([
    client.prefetchQuery(dashboardSummary(datum)),
    client.prefetchQuery(termineRange(datum, datum)),
    client.prefetchQuery(praxisRead),
  ]);
}

export const useBegruendungen = () => useList(k.begruendungen.all, begruendungenApi.getAll);

// --- Consents and letters
export const useEinwilligungsStatus = (patientId: MaybeId) => useById(k.einwilligungen.status, einwilligungenApi.getStatus, patientId);
export const useDokumente = (enabled = true) => useList(k.dokumente.all, dokumenteApi.getAll, enabled);
export const useDokument = (id: MaybeId) => useById(k.dokumente.detail, dokumenteApi.getById, id);
export const useDokumenteByPatient = (patientId: MaybeId) => listOf(useById(k.dokumente.byPatient, dokumenteApi.getByPatient, patientId));

// --- Practice and maintenance
export const usePraxis = () => useQuery(praxisRead);

/** Puts answers for the dashboard's three reads into `client`, under the keys the dashboard reads them by. */
export function seedDashboard(
  client: QueryClient,
  datum: IsoDate,
  answers: { summary: DashboardSummary; termine: Termin[]; praxis: PraxisStammdaten | null },
) {
  client.setQueryData(dashboardSummary(datum).queryKey, answers.summary);
  client.setQueryData(termineRange(datum, datum).queryKey, answers.termine);
  client.setQueryData(praxisRead.queryKey, answers.praxis);
}

/** The backups of the default folder (no folder is sent). */
export const useBackups = () => useQuery({ queryKey: k.backups.all, queryFn: () => backupApi.list() });
/** What the restores of this store found about invoice numbers, newest first. */
export const useRestoredNumbers = () => useQuery({ queryKey: k.backups.restoredNumbers, queryFn: () => backupApi.restoredNumbers() });
