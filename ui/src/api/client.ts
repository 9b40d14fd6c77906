// One method per command of the host, with the command's fixed argument keys:
// the method's parameters in order become the members of the argument object.
// Screens call these (mostly through the hooks in ./queries), never a command name.
import { invokeCommand } from './transport';
import type {
  BackupInfo,
  RestoredInvoiceNumbers,
  DashboardSummary,
  Begruendung,
  DiagnosticsResult,
  Dokument,
  Einwilligung,
  EinwilligungsStatus,
  GoaTarif,
  Id,
  InitDatabaseResult,
  IsoDate,
  Mahnung,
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
  Patient,
  PatientDeletionSummary,
  PraxisLogo,
  PraxisStammdaten,
  Rechnung,
  RechnungStatus,
  RechnungsPosition,
  Sitzung,
  SitzungenFilter,
  SitzungenSeite,
  SitzungRechnungInfo,
  SupportTicketResult,
  Template,
  Termin,
  Terminabsage,
  Therapie,
  TherapieDeletionSummary,
  TranscriptionUpdate,
  UeberfaelligeRechnung,
  UpdatePraxisStammdaten,
  UpdateRechnung,
  UpdateTemplate,
} from './types';

export { invokeCommand };

export const patientenApi = {
  getAll: () => invokeCommand<Patient[]>('get_patients'),
  getById: (id: Id) => invokeCommand<Patient>('get_patient', { id }),
  create: (patient: NewPatient) => invokeCommand<Id>('create_patient', { patient }),
  update: (id: Id, patient: NewPatient) => invokeCommand<null>('update_patient', { id, patient }),
  delete: (id: Id) => invokeCommand<null>('delete_patient', { id }),
  search: (query: string) => invokeCommand<Patient[]>('search_patients', { query }),
  getDeletionSummary: (id: Id) => invokeCommand<PatientDeletionSummary>('get_patient_deletion_summary', { id }),
};

export const therapienApi = {
  getAll: () => invokeCommand<Therapie[]>('get_therapien'),
  getById: (id: Id) => invokeCommand<Therapie>('get_therapie', { id }),
  getByPatient: (patientId: Id) => invokeCommand<Therapie[]>('get_therapien_by_patient', { patientId }),
  create: (therapie: NewTherapie) => invokeCommand<Id>('create_therapie', { therapie }),
  update: (id: Id, therapie: NewTherapie) => invokeCommand<null>('update_therapie', { id, therapie }),
  delete: (id: Id) => invokeCommand<null>('delete_therapie', { id }),
  getDeletionSummary: (id: Id) => invokeCommand<TherapieDeletionSummary>('get_therapie_deletion_summary', { id }),
};

export const termineApi = {
  getAll: () => invokeCommand<Termin[]>('get_termine'),
  getById: (id: Id) => invokeCommand<Termin>('get_termin', { id }),
  getByDateRange: (startDate: IsoDate, endDate: IsoDate) => invokeCommand<Termin[]>('get_termine_by_date_range', { startDate, endDate }),
  create: (termin: NewTermin) => invokeCommand<Id>('create_termin', { termin }),
  update: (id: Id, termin: NewTermin) => invokeCommand<null>('update_termin', { id, termin }),
  delete: (id: Id, stornierenRechnung?: boolean | null) => invokeCommand<null>('delete_termin', { id, stornierenRechnung }),
};

export const terminabsagenApi = {
  create: (absage: NewTerminabsage) => invokeCommand<Id>('create_terminabsage', { absage }),
  getByTermin: (terminId: Id) => invokeCommand<Terminabsage | null>('get_terminabsage_by_termin', { terminId }),
  delete: (id: Id) => invokeCommand<null>('delete_terminabsage', { id }),
  getAll: () => invokeCommand<Terminabsage[]>('get_terminabsagen'),
};

export const sitzungenApi = {
  getAll: () => invokeCommand<Sitzung[]>('get_sitzungen'),
  getById: (id: Id) => invokeCommand<Sitzung>('get_sitzung', { id }),
  getSeite: (
    abrechnung: SitzungenFilter['abrechnung'],
    dokumentation: SitzungenFilter['dokumentation'],
    suche: string | null,
    heute: IsoDate,
    offset: number,
    limit: number,
  ) => invokeCommand<SitzungenSeite>('get_sitzungen_seite', { abrechnung, dokumentation, suche, heute, offset, limit }),
  getByTherapie: (therapieId: Id) => invokeCommand<Sitzung[]>('get_sitzungen_by_therapie', { therapieId }),
  getByTyp: (typ: string) => invokeCommand<Sitzung[]>('get_sitzungen_by_typ', { typ }),
  create: (sitzung: NewSitzung) => invokeCommand<Id>('create_sitzung', { sitzung }),
  update: (id: Id, sitzung: NewSitzung) => invokeCommand<null>('update_sitzung', { id, sitzung }),
  delete: (id: Id) => invokeCommand<null>('delete_sitzung', { id }),
  getStats: () => invokeCommand<Record<string, unknown>>('get_sitzung_stats'),
  getRechnungInfo: (sitzungId: Id) => invokeCommand<SitzungRechnungInfo | null>('get_sitzung_rechnung_info', { sitzungId }),
};

export const rechnungenApi = {
  getAll: () => invokeCommand<Rechnung[]>('get_rechnungen'),
  getById: (id: Id) => invokeCommand<Rechnung>('get_rechnung', { id }),
  getByPatient: (patientId: Id) => invokeCommand<Rechnung[]>('get_rechnungen_by_patient', { patientId }),
  create: (rechnung: NewRechnung) => invokeCommand<Id>('create_rechnung', { rechnung }),
  update: (id: Id, rechnung: UpdateRechnung) => invokeCommand<null>('update_rechnung', { id, rechnung }),
  delete: (id: Id) => invokeCommand<null>('delete_rechnung', { id }),
  /** Resolves with the invoice number given on sending. */
  send: (id: Id) => invokeCommand<string>('send_rechnung', { id }),
  /** Resolves with the id of the cancellation invoice when one was created. */
  changeStatus: (id: Id, newStatus: RechnungStatus) => invokeCommand<Id | null>('change_rechnung_status', { id, newStatus }),
};

export const mahnungenApi = {
  getAll: () => invokeCommand<Mahnung[]>('get_mahnungen'),
  getById: (id: Id) => invokeCommand<Mahnung>('get_mahnung', { id }),
  getByRechnung: (rechnungId: Id) => invokeCommand<Mahnung[]>('get_mahnungen_by_rechnung', { rechnungId }),
  create: (mahnung: NewMahnung) => invokeCommand<Id>('create_mahnung', { mahnung }),
  getUeberfaellige: () => invokeCommand<UeberfaelligeRechnung[]>('get_ueberfaellige_rechnungen'),
  getNextMahnstufe: (rechnungId: Id) => invokeCommand<number>('get_next_mahnstufe', { rechnungId }),
};

export const dashboardApi = {
  /** Counts and the first entries of the dashboard's lists; `datum` is the local day whose sessions it names. */
  getSummary: (datum: IsoDate) => invokeCommand<DashboardSummary>('get_dashboard_summary', { datum }),
};

export const dokumenteApi = {
  getAll: () => invokeCommand<Dokument[]>('get_dokumente'),
  getById: (id: Id) => invokeCommand<Dokument>('get_dokument', { id }),
  getByPatient: (patientId: Id) => invokeCommand<Dokument[]>('get_dokumente_by_patient', { patientId }),
  create: (dokument: NewDokument) => invokeCommand<Id>('create_dokument', { dokument }),
  update: (id: Id, dokument: NewDokument) => invokeCommand<null>('update_dokument', { id, dokument }),
  delete: (id: Id) => invokeCommand<null>('delete_dokument', { id }),
};

export const positionenApi = {
  getByRechnung: (rechnungId: Id) => invokeCommand<RechnungsPosition[]>('get_rechnungs_positionen', { rechnungId }),
  create: (position: NewRechnungsPosition) => invokeCommand<Id>('create_rechnungs_position', { position }),
  update: (id: Id, position: NewRechnungsPosition) => invokeCommand<null>('update_rechnungs_position', { id, position }),
  delete: (id: Id) => invokeCommand<null>('delete_rechnungs_position', { id }),
};

export const abrechnungApi = {
  /** Without a patient (or with 0) the host is asked for the sessions of all patients. */
  getUnbilledSitzungen: (patientId?: Id | null) =>
    invokeCommand<Sitzung[]>('get_unbilled_sitzungen', { patientId: patientId ? patientId : null }),
  calculateRechnungTotal: (rechnungId: Id) => invokeCommand<number>('calculate_rechnung_total', { rechnungId }),
  calculateSitzungBetrag: (sitzungId: Id) => invokeCommand<number>('calculate_sitzung_betrag', { sitzungId }),
};

export const goaApi = {
  getAll: () => invokeCommand<GoaTarif[]>('get_goa_tarife'),
  getForDate: (code: string, datum: IsoDate) => invokeCommand<GoaTarif>('get_goa_tarif_for_date', { code, datum }),
  create: (tarif: NewGoaTarif) => invokeCommand<Id>('create_goa_tarif', { tarif }),
  update: (id: Id, tarif: NewGoaTarif) => invokeCommand<null>('update_goa_tarif', { id, tarif }),
  delete: (id: Id) => invokeCommand<null>('delete_goa_tarif', { id }),
  formatCode: (code: string) => invokeCommand<string>('format_goa_code', { code }),
};

export const begruendungenApi = {
  getAll: () => invokeCommand<Begruendung[]>('get_begruendungen'),
  create: (begruendung: NewBegruendung) => invokeCommand<Id>('create_begruendung', { begruendung }),
  update: (id: Id, begruendung: NewBegruendung) => invokeCommand<null>('update_begruendung', { id, begruendung }),
  delete: (id: Id) => invokeCommand<null>('delete_begruendung', { id }),
};

export const pdfApi = {
  generateRechnungSvg: (rechnungId: Id) => invokeCommand<string[]>('generate_rechnung_svg', { rechnungId }),
  exportRechnungPdf: (rechnungId: Id, rechnungsnummer: string) =>
    invokeCommand<string>('export_rechnung_pdf', { rechnungId, rechnungsnummer }),
  previewTemplateSvg: (templateContent: string) => invokeCommand<string[]>('preview_template_svg', { templateContent }),
  generateDokumentSvg: (dokumentId: Id) => invokeCommand<string[]>('generate_dokument_svg', { dokumentId }),
  exportDokumentPdf: (dokumentId: Id) => invokeCommand<string>('export_dokument_pdf', { dokumentId }),
  exportPatientPdf: (patientId: Id) => invokeCommand<string>('export_patient_pdf', { patientId }),
  exportPatientJson: (patientId: Id) => invokeCommand<string>('export_patient_json', { patientId }),
  generateMahnungSvg: (mahnungId: Id) => invokeCommand<string[]>('generate_mahnung_svg', { mahnungId }),
  exportMahnungPdf: (mahnungId: Id) => invokeCommand<string>('export_mahnung_pdf', { mahnungId }),
};

export const praxisApi = {
  get: () => invokeCommand<PraxisStammdaten | null>('get_praxis_stammdaten'),
  save: (stammdaten: UpdatePraxisStammdaten) => invokeCommand<PraxisStammdaten>('save_praxis_stammdaten', { stammdaten }),
};

export const backupApi = {
  /** Without a folder the host's default backup folder is used (the member stays absent). */
  create: (backupDir?: string) => invokeCommand<BackupInfo>('create_backup', { backupDir }),
  list: (backupDir?: string) => invokeCommand<BackupInfo[]>('list_backups', { backupDir }),
  /**
   * The password the backup was made with, or its recovery code (then sent as both: the host opens the
   * archive's files with either before replacing anything).
   */
  restore: (backupPath: string, password: string, recoveryCode?: string) =>
    invokeCommand<string>('restore_backup', recoveryCode ? { backupPath, password, recoveryCode } : { backupPath, password }),
  delete: (backupPath: string) => invokeCommand<string>('delete_backup', { backupPath }),
  getDefaultDir: () => invokeCommand<string>('get_default_backup_dir'),
  restoredNumbers: () => invokeCommand<RestoredInvoiceNumbers[]>('get_restored_invoice_numbers'),
  confirmRestoredNumbers: () => invokeCommand<null>('confirm_restored_invoice_numbers'),
};

export const templatesApi = {
  getAll: () => invokeCommand<Template[]>('get_templates'),
  getByName: (name: string) => invokeCommand<Template | null>('get_template', { name }),
  save: (template: UpdateTemplate) => invokeCommand<Template>('save_template', { template }),
  reset: (name: string) => invokeCommand<Template>('reset_template', { name }),
};

export const logoApi = {
  upload: (imageData: number[], filename: string, mimeType: string) =>
    invokeCommand<null>('upload_logo', { imageData, filename, mimeType }),
  get: () => invokeCommand<PraxisLogo | null>('get_logo'),
  delete: () => invokeCommand<null>('delete_logo'),
  /** A data: URL of the stored logo, or null without one. */
  getBase64: () => invokeCommand<string | null>('get_logo_base64'),
};

export const databaseApi = {
  exists: () => invokeCommand<boolean>('database_exists'),
  isInitialized: () => invokeCommand<boolean>('is_database_initialized'),
  init: (password: string) => invokeCommand<InitDatabaseResult>('init_database', { password }),
  lock: () => invokeCommand<null>('lock_database'),
  getPath: () => invokeCommand<string>('get_database_path'),
  changePassword: (oldPassword: string, newPassword: string) =>
    invokeCommand<string>('change_database_password', { oldPassword, newPassword }),
  resetPasswordWithRecoveryCode: (recoveryCode: string, newPassword: string) =>
    invokeCommand<string>('reset_password_with_recovery_code', { recoveryCode, newPassword }),
};

export const einwilligungenApi = {
  getByPatient: (patientId: Id) => invokeCommand<Einwilligung[]>('get_einwilligungen_by_patient', { patientId }),
  getStatus: (patientId: Id) => invokeCommand<EinwilligungsStatus>('get_einwilligungs_status', { patientId }),
  upsert: (einwilligung: NewEinwilligung) => invokeCommand<Id>('upsert_einwilligung', { einwilligung }),
  widerrufe: (patientId: Id, typ: string, widerrufenAm: IsoDate) =>
    invokeCommand<null>('widerrufe_einwilligung', { patientId, typ, widerrufenAm }),
  delete: (patientId: Id, typ: string) => invokeCommand<null>('delete_einwilligung', { patientId, typ }),
};

export const dictationApi = {
  /** Without a model size the host uses its default speech model. */
  start: () => invokeCommand<null>('start_dictation'),
  stop: () => invokeCommand<TranscriptionUpdate>('stop_dictation'),
  isDictating: () => invokeCommand<boolean>('is_dictating'),
};

export const diagnosticsApi = {
  export: () => invokeCommand<DiagnosticsResult>('export_diagnostics'),
};

export const supportApi = {
  submitTicket: (description: string) => invokeCommand<SupportTicketResult>('submit_support_ticket', { description }),
};
