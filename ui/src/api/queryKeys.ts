// Keys of the query cache. The first element names the kind of data, so that
// invalidating ["patienten"] marks every read about patients as stale.
import type { Id, IsoDate, SitzungenFilter } from './types';

export const queryKeys = {
  patienten: {
    all: ['patienten'] as const,
    detail: (id: Id) => ['patienten', id] as const,
    search: (text: string) => ['patienten', 'search', text] as const,
    deletionSummary: (id: Id) => ['patienten', id, 'deletion-summary'] as const,
  },
  therapien: {
    all: ['therapien'] as const,
    detail: (id: Id) => ['therapien', id] as const,
    byPatient: (patientId: Id) => ['therapien', 'patient', patientId] as const,
    deletionSummary: (id: Id) => ['therapien', id, 'deletion-summary'] as const,
  },
  sitzungen: {
    all: ['sitzungen'] as const,
    detail: (id: Id) => ['sitzungen', id] as const,
    seiten: (f: SitzungenFilter) => ['sitzungen', 'seiten', f.abrechnung, f.dokumentation, f.suche, f.heute] as const,
    byTherapie: (therapieId: Id) => ['sitzungen', 'therapie', therapieId] as const,
    rechnungInfo: (id: Id) => ['sitzungen', id, 'rechnung-info'] as const,
    unbilled: (patientId?: Id | null) => ['sitzungen', 'unbilled', patientId ? patientId : 'all'] as const,
    betraegeAll: ['sitzungen', 'betraege'] as const,
    betraege: (ids: readonly Id[]) => ['sitzungen', 'betraege', ids] as const,
  },
  termine: {
    all: ['termine'] as const,
    range: (start: IsoDate, end: IsoDate) => ['termine', 'range', start, end] as const,
  },
  goaTarife: {
    all: ['goa-tarife'] as const,
  },
  rechnungen: {
    all: ['rechnungen'] as const,
    detail: (id: Id) => ['rechnungen', id] as const,
    byPatient: (patientId: Id) => ['rechnungen', 'patient', patientId] as const,
  },
  positionen: {
    all: ['rechnungs-positionen'] as const,
    byRechnung: (rechnungId: Id) => ['rechnungs-positionen', rechnungId] as const,
  },
  rechnungTotal: {
    all: ['rechnung-total'] as const,
    byRechnung: (rechnungId: Id) => ['rechnung-total', rechnungId] as const,
  },
  mahnungen: {
    all: ['mahnungen'] as const,
    byRechnung: (rechnungId: Id) => ['mahnungen', 'rechnung', rechnungId] as const,
    nextStufe: (rechnungId: Id) => ['mahnungen', 'next-stufe', rechnungId] as const,
  },
  ueberfaelligeRechnungen: {
    all: ['ueberfaellige-rechnungen'] as const,
  },
  einwilligungen: {
    all: ['einwilligungen'] as const,
    status: (patientId: Id) => ['einwilligungen', 'status', patientId] as const,
  },
  dokumente: {
    all: ['dokumente'] as const,
    detail: (id: Id) => ['dokumente', id] as const,
    byPatient: (patientId: Id) => ['dokumente', 'patient', patientId] as const,
  },
  dashboard: {
    summary: (datum: IsoDate) => ['dashboard', datum] as const,
  },
  begruendungen: {
    all: ['begruendungen'] as const,
  },
  praxis: {
    all: ['praxis'] as const,
  },
  backups: {
    all: ['backups'] as const,
    restoredNumbers: ['restored-numbers'] as const,
  },
};

/** An id counts as set when present and not 0 (nor a number that did not parse). */
export function isSet(id: Id | null | undefined): id is Id {
  return typeof id === 'number' && Number.isFinite(id) && id !== 0;
}
