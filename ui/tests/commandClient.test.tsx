import { QueryClientProvider, type QueryClient, type QueryKey } from '@tanstack/react-query';
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { backupApi, abrechnungApi, termineApi } from '../src/api/client';
import * as m from '../src/api/mutations';
import * as q from '../src/api/queries';
import { createQueryClient } from '../src/api/queryClient';
import { STALE_AFTER, type ChangeName } from '../src/api/staleAfter';
import { startsWith } from './queryKeyMatch';
import { useAppStore } from '../src/state/appStore';
import { installFakeBridge } from './fakeBridge';

const SEEDED: QueryKey[] = [
  ['patienten'],
  ['patienten', 1],
  ['patienten', 'search', 'ab'],
  ['therapien'],
  ['therapien', 7],
  ['therapien', 8],
  ['sitzungen'],
  ['sitzungen', 'unbilled', 'all'],
  ['termine', 'range', '2024-01-01', '2024-01-31'],
  ['rechnungen'],
  ['rechnungen', 3],
  ['rechnungen', 4],
  ['rechnungs-positionen', 3],
  ['rechnungs-positionen', 4],
  ['rechnung-total', 3],
  ['mahnungen', 'rechnung', 3],
  ['ueberfaellige-rechnungen'],
  ['einwilligungen', 'status', 1],
  ['einwilligungen', 'status', 2],
  ['dokumente'],
  ['begruendungen'],
  ['goa-tarife'],
  ['praxis'],
  ['backups'],
];

const patient = { name: 'A', geburtsdatum: '1990-01-01', strasse: 's', plz: '1', ort: 'o' };
const position = { rechnungId: 3, beschreibung: 'x', betrag: 10 };

// [hook, variables, command, arguments sent, the change's row of STALE_AFTER (a restore: everything)]
type Case = [string, () => { mutateAsync: (v: never) => Promise<unknown> }, unknown, string, unknown, ChangeName | QueryKey[]];
const cases: Case[] = [
  ['create patient', m.useCreatePatient, patient, 'create_patient', { patient }, 'createPatient'],
  ['update patient', m.useUpdatePatient, { id: 1, patient }, 'update_patient', { id: 1, patient }, 'updatePatient'],
  ['delete patient', m.useDeletePatient, 1, 'delete_patient', { id: 1 }, 'deletePatient'],
  ['create therapy', m.useCreateTherapie, { patientId: 1 }, 'create_therapie', { therapie: { patientId: 1 } }, 'createTherapie'],
  ['update therapy', m.useUpdateTherapie, { id: 7, therapie: {} }, 'update_therapie', { id: 7, therapie: {} }, 'updateTherapie'],
  ['delete therapy', m.useDeleteTherapie, 7, 'delete_therapie', { id: 7 }, 'deleteTherapie'],
  [
    'create session',
    m.useCreateSitzung,
    { terminId: 2, therapieId: 7, goaCode: '870' },
    'create_sitzung',
    { sitzung: { terminId: 2, therapieId: 7, goaCode: '870' } },
    'createSitzung',
  ],
  ['update session', m.useUpdateSitzung, { id: 5, sitzung: {} }, 'update_sitzung', { id: 5, sitzung: {} }, 'updateSitzung'],
  ['delete session', m.useDeleteSitzung, 5, 'delete_sitzung', { id: 5 }, 'deleteSitzung'],
  [
    'create appointment',
    m.useCreateTermin,
    { datum: 'd', uhrzeit: 'u' },
    'create_termin',
    { termin: { datum: 'd', uhrzeit: 'u' } },
    'createTermin',
  ],
  ['update appointment', m.useUpdateTermin, { id: 2, termin: {} }, 'update_termin', { id: 2, termin: {} }, 'updateTermin'],
  [
    'delete appointment',
    m.useDeleteTermin,
    { id: 2, stornierenRechnung: true },
    'delete_termin',
    { id: 2, stornierenRechnung: true },
    'deleteTermin',
  ],
  [
    'create cancellation',
    m.useCreateTerminabsage,
    { terminId: 2 },
    'create_terminabsage',
    { absage: { terminId: 2 } },
    'createTerminabsage',
  ],
  ['delete cancellation', m.useDeleteTerminabsage, 9, 'delete_terminabsage', { id: 9 }, 'deleteTerminabsage'],
  ['update invoice', m.useUpdateRechnung, { id: 3, rechnung: {} }, 'update_rechnung', { id: 3, rechnung: {} }, 'updateRechnung'],
  ['delete invoice', m.useDeleteRechnung, 3, 'delete_rechnung', { id: 3 }, 'deleteRechnung'],
  ['send invoice', m.useSendRechnung, 3, 'send_rechnung', { id: 3 }, 'sendRechnung'],
  [
    'change invoice status',
    m.useChangeRechnungStatus,
    { id: 3, newStatus: 'bezahlt' },
    'change_rechnung_status',
    { id: 3, newStatus: 'bezahlt' },
    'changeRechnungStatus',
  ],
  ['create position', m.useCreateRechnungsPosition, position, 'create_rechnungs_position', { position }, 'createRechnungsPosition'],
  [
    'update position',
    m.useUpdateRechnungsPosition,
    { id: 6, position },
    'update_rechnungs_position',
    { id: 6, position },
    'updateRechnungsPosition',
  ],
  [
    'delete position',
    m.useDeleteRechnungsPosition,
    { id: 6, rechnungId: 3 },
    'delete_rechnungs_position',
    { id: 6 },
    'deleteRechnungsPosition',
  ],
  ['create dunning letter', m.useCreateMahnung, { rechnungId: 3 }, 'create_mahnung', { mahnung: { rechnungId: 3 } }, 'createMahnung'],
  [
    'grant consent',
    m.useUpsertEinwilligung,
    { patientId: 2, typ: 't' },
    'upsert_einwilligung',
    { einwilligung: { patientId: 2, typ: 't' } },
    'upsertEinwilligung',
  ],
  [
    'withdraw consent',
    m.useWiderrufeEinwilligung,
    { patientId: 2, typ: 't', widerrufenAm: 'd' },
    'widerrufe_einwilligung',
    { patientId: 2, typ: 't', widerrufenAm: 'd' },
    'widerrufeEinwilligung',
  ],
  ['create letter', m.useCreateDokument, { betreff: 'b' }, 'create_dokument', { dokument: { betreff: 'b' } }, 'createDokument'],
  ['update letter', m.useUpdateDokument, { id: 4, dokument: {} }, 'update_dokument', { id: 4, dokument: {} }, 'updateDokument'],
  ['delete letter', m.useDeleteDokument, 4, 'delete_dokument', { id: 4 }, 'deleteDokument'],
  ['export letter', m.useExportDokumentPdf, 4, 'export_dokument_pdf', { dokumentId: 4 }, 'exportDokumentPdf'],
  ['save practice data', m.useSavePraxis, { praxisname: 'P' }, 'save_praxis_stammdaten', { stammdaten: { praxisname: 'P' } }, 'savePraxis'],
  ['create backup', m.useCreateBackup, undefined, 'create_backup', {}, 'createBackup'],
  [
    'restore backup',
    m.useRestoreBackup,
    { backupPath: '/b.zip', password: 'pw' },
    'restore_backup',
    { backupPath: '/b.zip', password: 'pw' },
    SEEDED,
  ],
  ['create tariff', m.useCreateGoaTarif, { code: '1' }, 'create_goa_tarif', { tarif: { code: '1' } }, 'createGoaTarif'],
  ['update tariff', m.useUpdateGoaTarif, { id: 1, tarif: {} }, 'update_goa_tarif', { id: 1, tarif: {} }, 'updateGoaTarif'],
  ['delete tariff', m.useDeleteGoaTarif, 1, 'delete_goa_tarif', { id: 1 }, 'deleteGoaTarif'],
  ['create reason', m.useCreateBegruendung, { text: 't' }, 'create_begruendung', { begruendung: { text: 't' } }, 'createBegruendung'],
  [
    'update reason',
    m.useUpdateBegruendung,
    { id: 1, begruendung: { text: 't' } },
    'update_begruendung',
    { id: 1, begruendung: { text: 't' } },
    'updateBegruendung',
  ],
  ['delete reason', m.useDeleteBegruendung, 1, 'delete_begruendung', { id: 1 }, 'deleteBegruendung'],
];

function seededClient(): QueryClient {
  const client = createQueryClient();
  for (const key of SEEDED) client.setQueryData(key, []);
  return client;
}

const staleKeys = (client: QueryClient) =>
  client
    .getQueryCache()
    .getAll()
    .filter((q) => q.state.isInvalidated)
    .map((q) => q.queryKey);

const wrapperOf = (client: QueryClient) =>
  function Wrapper({ children }: { children: ReactNode }) {
    return <QueryClientProvider client={client}>{children}</QueryClientProvider>;
  };

describe('change hooks', () => {
  let bridge: ReturnType<typeof installFakeBridge>;
  afterEach(() => {
    cleanup();
    bridge.uninstall();
  });

  it.each(cases)('%s', async (_name, hook, variables, command, args, change) => {
    const stale = Array.isArray(change)
      ? change
      : SEEDED.filter((key) => (STALE_AFTER[change] as (v: unknown) => QueryKey[])(variables).some((p) => startsWith(key, p)));
    bridge = installFakeBridge(() => 42);
    const client = seededClient();
    const { result } = renderHook(hook, { wrapper: wrapperOf(client) });
    let value: unknown;
    await act(async () => {
      value = await result.current.mutateAsync(variables as never);
    });
    expect(value).toBe(42);
    expect(bridge.calls).toEqual([[command, args]]);
    expect(staleKeys(client)).toEqual(expect.arrayContaining(stale));
    expect(staleKeys(client)).toHaveLength(stale.length);
  });

  it('locks the interface after a restore', async () => {
    bridge = installFakeBridge(() => 'Backup restored successfully. Please unlock the database to continue.');
    useAppStore.getState().setDatabaseUnlocked(true);
    const client = seededClient();
    const { result } = renderHook(m.useRestoreBackup, { wrapper: wrapperOf(client) });
    await act(async () => {
      await result.current.mutateAsync({ backupPath: '/b.zip', password: 'damals-2024' });
    });
    expect(bridge.calls).toEqual([['restore_backup', { backupPath: '/b.zip', password: 'damals-2024' }]]);
    expect(useAppStore.getState().isDatabaseUnlocked).toBe(false);
  });

  it('invalidates nothing when the change fails, and does not retry it', async () => {
    bridge = installFakeBridge(() => {
      throw { type: 'BusinessRule', details: 'nein' };
    });
    const client = seededClient();
    const { result } = renderHook(m.useDeletePatient, { wrapper: wrapperOf(client) });
    await act(async () => {
      await expect(result.current.mutateAsync(1)).rejects.toEqual({ type: 'BusinessRule', details: 'nein' });
    });
    expect(bridge.calls).toHaveLength(1);
    expect(staleKeys(client)).toEqual([]);
  });
});

describe('wrappers with optional arguments', () => {
  let bridge: ReturnType<typeof installFakeBridge>;
  beforeEach(() => (bridge = installFakeBridge(() => [])));
  afterEach(() => bridge.uninstall());

  it('send absent members as absent and a missing patient as null', async () => {
    await abrechnungApi.getUnbilledSitzungen();
    await abrechnungApi.getUnbilledSitzungen(0);
    await abrechnungApi.getUnbilledSitzungen(5);
    await backupApi.list();
    await termineApi.delete(3);
    expect(bridge.calls).toEqual([
      ['get_unbilled_sitzungen', { patientId: null }],
      ['get_unbilled_sitzungen', { patientId: null }],
      ['get_unbilled_sitzungen', { patientId: 5 }],
      ['list_backups', {}],
      ['delete_termin', { id: 3 }],
    ]);
  });
});

describe('reads', () => {
  let bridge: ReturnType<typeof installFakeBridge>;
  afterEach(() => {
    cleanup();
    bridge.uninstall();
  });

  // [hook call, command, arguments, cache key]
  const reads: Array<[string, () => unknown, string, unknown, QueryKey]> = [
    ['patients', () => q.usePatienten(), 'get_patients', {}, ['patienten']],
    ['patient', () => q.usePatient(5), 'get_patient', { id: 5 }, ['patienten', 5]],
    ['search', () => q.useSearchPatienten('mü'), 'search_patients', { query: 'mü' }, ['patienten', 'search', 'mü']],
    [
      'patient summary',
      () => q.usePatientDeletionSummary(5),
      'get_patient_deletion_summary',
      { id: 5 },
      ['patienten', 5, 'deletion-summary'],
    ],
    ['therapies', () => q.useTherapien(), 'get_therapien', {}, ['therapien']],
    ['therapy', () => q.useTherapie(7), 'get_therapie', { id: 7 }, ['therapien', 7]],
    ['therapies of patient', () => q.useTherapienByPatient(5), 'get_therapien_by_patient', { patientId: 5 }, ['therapien', 'patient', 5]],
    [
      'therapy summary',
      () => q.useTherapieDeletionSummary(7),
      'get_therapie_deletion_summary',
      { id: 7 },
      ['therapien', 7, 'deletion-summary'],
    ],
    ['sessions', () => q.useSitzungen(), 'get_sitzungen', {}, ['sitzungen']],
    ['session', () => q.useSitzung(2), 'get_sitzung', { id: 2 }, ['sitzungen', 2]],
    [
      'sessions of therapy',
      () => q.useSitzungenByTherapie(7),
      'get_sitzungen_by_therapie',
      { therapieId: 7 },
      ['sitzungen', 'therapie', 7],
    ],
    [
      'session invoice',
      () => q.useSitzungRechnungInfo(2),
      'get_sitzung_rechnung_info',
      { sitzungId: 2 },
      ['sitzungen', 2, 'rechnung-info'],
    ],
    ['unbilled of all', () => q.useUnbilledSitzungen(), 'get_unbilled_sitzungen', { patientId: null }, ['sitzungen', 'unbilled', 'all']],
    ['unbilled of one', () => q.useUnbilledSitzungen(5), 'get_unbilled_sitzungen', { patientId: 5 }, ['sitzungen', 'unbilled', 5]],
    [
      'appointments',
      () => q.useTermineByDateRange('2024-01-01', '2024-01-07'),
      'get_termine_by_date_range',
      { startDate: '2024-01-01', endDate: '2024-01-07' },
      ['termine', 'range', '2024-01-01', '2024-01-07'],
    ],
    ['tariffs', () => q.useGoaTarife(), 'get_goa_tarife', {}, ['goa-tarife']],
    ['invoices', () => q.useRechnungen(), 'get_rechnungen', {}, ['rechnungen']],
    ['invoice', () => q.useRechnung(3), 'get_rechnung', { id: 3 }, ['rechnungen', 3]],
    ['invoices of patient', () => q.useRechnungenByPatient(5), 'get_rechnungen_by_patient', { patientId: 5 }, ['rechnungen', 'patient', 5]],
    ['positions', () => q.useRechnungsPositionen(3), 'get_rechnungs_positionen', { rechnungId: 3 }, ['rechnungs-positionen', 3]],
    ['total', () => q.useRechnungTotal(3), 'calculate_rechnung_total', { rechnungId: 3 }, ['rechnung-total', 3]],
    ['dunning letters', () => q.useMahnungenByRechnung(3), 'get_mahnungen_by_rechnung', { rechnungId: 3 }, ['mahnungen', 'rechnung', 3]],
    ['next level', () => q.useNextMahnstufe(3), 'get_next_mahnstufe', { rechnungId: 3 }, ['mahnungen', 'next-stufe', 3]],
    ['consents', () => q.useEinwilligungsStatus(5), 'get_einwilligungs_status', { patientId: 5 }, ['einwilligungen', 'status', 5]],
    ['letters', () => q.useDokumente(), 'get_dokumente', {}, ['dokumente']],
    ['letter', () => q.useDokument(4), 'get_dokument', { id: 4 }, ['dokumente', 4]],
    ['letters of patient', () => q.useDokumenteByPatient(5), 'get_dokumente_by_patient', { patientId: 5 }, ['dokumente', 'patient', 5]],
    ['reasons', () => q.useBegruendungen(), 'get_begruendungen', {}, ['begruendungen']],
    ['practice', () => q.usePraxis(), 'get_praxis_stammdaten', {}, ['praxis']],
    ['backups', () => q.useBackups(), 'list_backups', {}, ['backups']],
  ];

  it.each(reads)('%s', async (_name, hook, command, args, key) => {
    bridge = installFakeBridge(() => 'answer');
    const client = createQueryClient();
    renderHook(hook, { wrapper: wrapperOf(client) });
    await waitFor(() => expect(client.getQueryData(key)).toBe('answer'), { timeout: 10_000 });
    expect(bridge.calls).toEqual([[command, args]]);
  });

  it('sends nothing while the condition is false', async () => {
    bridge = installFakeBridge(() => 'answer');
    const client = createQueryClient();
    renderHook(
      () => [
        q.usePatient(0),
        q.usePatient(undefined),
        q.useRechnung(Number.NaN),
        q.useSearchPatienten('m'),
        q.useTermineByDateRange('2024-01-01', ''),
        q.useRechnungsPositionen(null),
      ],
      { wrapper: wrapperOf(client) },
    );
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(bridge.calls).toEqual([]);
  });

  it('gives a list read an empty list while it loads and after it failed twice', async () => {
    bridge = installFakeBridge(() => {
      throw { type: 'DatabaseNotInitialized' };
    });
    const client = createQueryClient();
    client.setDefaultOptions({ queries: { ...client.getDefaultOptions().queries, retryDelay: 0 } });
    const { result } = renderHook(() => q.usePatienten(), { wrapper: wrapperOf(client) });
    expect(result.current.data).toEqual([]);
    await waitFor(() => expect(result.current.isError).toBe(true), { timeout: 10_000 });
    expect(result.current.data).toEqual([]);
    expect(bridge.calls).toHaveLength(2);
  });
});
