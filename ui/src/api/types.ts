// The records that travel between the page and the host, with their JSON member
// names. Optional members arrive as null when absent.

export interface AppErrorValue {
  type: AppErrorType;
  details?: unknown;
}

export type AppErrorType =
  | 'DatabaseNotInitialized'
  | 'DatabaseConnection'
  | 'DatabaseLockFailed'
  | 'Sql'
  | 'NotFound'
  | 'Validation'
  | 'ConstraintViolation'
  | 'FileSystem'
  | 'PathResolution'
  | 'WrongPassword'
  | 'Crypto'
  | 'PdfGeneration'
  | 'BusinessRule'
  | 'InvalidState'
  | 'Network'
  | 'SupportService'
  | 'Internal'
  | 'Serialization';

export type Id = number;
/** Year-month-day, e.g. "2024-03-05". */
export type IsoDate = string;

// --- Practice records ---------------------------------------------------------

export interface NewPatient {
  name: string;
  geburtsdatum: IsoDate;
  telefon?: string | null;
  email?: string | null;
  strasse: string;
  plz: string;
  ort: string;
  steigerungsfaktor?: number | null;
}

export interface Patient {
  id: Id;
  name: string;
  geburtsdatum: IsoDate;
  telefon: string | null;
  email: string | null;
  strasse: string;
  plz: string;
  ort: string;
  steigerungsfaktor: number;
}

export interface PatientDeletionSummary {
  therapienCount: number;
  sitzungenCount: number;
  rechnungenCount: number;
  rechnungenVersendetCount: number;
  dokumenteCount: number;
}

export type TherapieStatus = 'laufend' | 'beendet';

export interface NewTherapie {
  patientId: Id;
  startDatum: IsoDate;
  endDatum?: IsoDate | null;
  status: TherapieStatus | string;
  geplanteSitzungen?: number | null;
  diagnoseIcd10?: string | null;
  notizen?: string | null;
}

export interface Therapie {
  id: Id;
  patientId: Id;
  patientName: string;
  startDatum: IsoDate;
  endDatum: IsoDate | null;
  status: TherapieStatus | string;
  geplanteSitzungen: number | null;
  verwendeteSitzungen: number;
  diagnoseIcd10: string | null;
  notizen: string | null;
}

export interface TherapieDeletionSummary {
  sitzungenCount: number;
  termineCount: number;
}

export interface NewTermin {
  datum: IsoDate;
  /** Hours and minutes, "HH:mm". */
  uhrzeit: string;
  dauer?: number | null;
  notiz?: string | null;
}

export type AbgesagtVon = 'patient' | 'therapeut' | 'sonstige';

export interface NewTerminabsage {
  terminId: Id;
  abgesagtVon: AbgesagtVon | string;
  kurzfristig: boolean;
  grund?: string | null;
}

export interface Terminabsage {
  id: Id;
  terminId: Id;
  abgesagtVon: AbgesagtVon | string;
  kurzfristig: boolean;
  grund: string | null;
}

export interface Termin {
  id: Id;
  datum: IsoDate;
  uhrzeit: string;
  dauer: number;
  notiz: string | null;
  absage: Terminabsage | null;
}

export interface NewSitzung {
  terminId: Id;
  therapieId: Id;
  goaCode: string;
  dokumentation?: string | null;
}

export interface Sitzung {
  id: Id;
  terminId: Id;
  therapieId: Id;
  patientId: Id;
  patientName: string;
  datum: IsoDate;
  uhrzeit: string;
  goaCode: string;
  dokumentation: string | null;
  istAbgerechnet: boolean;
}

/** One page of the session list: its sessions carry only the beginning of their documentation. */
export interface SitzungenSeite {
  gesamt: number;
  sitzungen: Sitzung[];
}

/** The session list's filters, applied by the host; `heute` decides which sessions are due. */
export interface SitzungenFilter {
  abrechnung: 'alle' | 'offen' | 'abgerechnet';
  dokumentation: 'alle' | 'dokumentiert' | 'ohne';
  suche: string | null;
  heute: IsoDate;
}

export interface SitzungRechnungInfo {
  rechnungId: Id;
  rechnungsnummer: string;
  status: string;
  positionId: Id;
}

export type EinwilligungTyp = 'dsgvo_basis' | 'schweigepflicht' | 'kontakt_email' | 'kontakt_telefon' | 'videotelefonie';

export interface NewEinwilligung {
  patientId: Id;
  typ: EinwilligungTyp | string;
  erteiltAm: IsoDate;
  notizen?: string | null;
}

export interface Einwilligung {
  id: Id;
  patientId: Id;
  typ: EinwilligungTyp | string;
  erteiltAm: IsoDate;
  widerrufenAm: IsoDate | null;
  notizen: string | null;
}

export interface EinwilligungsStatus {
  dsgvoBasis: Einwilligung | null;
  schweigepflicht: Einwilligung | null;
  kontaktEmail: Einwilligung | null;
  kontaktTelefon: Einwilligung | null;
  videotelefonie: Einwilligung | null;
}

export type DokumentStatus = 'entwurf' | 'fertig';

export interface NewDokument {
  patientId: Id;
  empfaenger?: string | null;
  betreff: string;
  inhalt?: string | null;
  datum: IsoDate;
  status: DokumentStatus | string;
}

export interface Dokument {
  id: Id;
  patientId: Id;
  patientName: string;
  empfaenger: string | null;
  betreff: string;
  inhalt: string | null;
  datum: IsoDate;
  status: DokumentStatus | string;
}

// --- Billing --------------------------------------------------------------------

/** Stored status words; lists report a sent invoice with dunning letters as "gemahnt". */
export type RechnungStatus = 'entwurf' | 'versendet' | 'bezahlt' | 'storniert' | 'gemahnt';

export interface NewRechnung {
  patientId: Id;
  rechnungsdatum: IsoDate;
  notizen?: string | null;
  diagnoseText?: string | null;
}

export interface UpdateRechnung {
  rechnungsdatum?: IsoDate | null;
  notizen?: string | null;
  zahlungsdatum?: IsoDate | null;
  diagnoseText?: string | null;
}

export interface Rechnung {
  id: Id;
  patientId: Id;
  patientName: string;
  rechnungsnummer: string;
  rechnungsdatum: IsoDate;
  status: RechnungStatus | string;
  zahlungsdatum: IsoDate | null;
  notizen: string | null;
  diagnoseText: string | null;
  storniertRechnungId: Id | null;
}

export interface NewRechnungsPosition {
  rechnungId: Id;
  sitzungId?: Id | null;
  beschreibung: string;
  einzelbetrag?: number | null;
  steigerungsfaktor?: number | null;
  betrag: number;
  begruendungText?: string | null;
  begruendungId?: Id | null;
}

export interface RechnungsPosition {
  id: Id;
  rechnungId: Id;
  sitzungId: Id | null;
  beschreibung: string;
  einzelbetrag: number | null;
  steigerungsfaktor: number | null;
  betrag: number;
  begruendungText: string | null;
  begruendungId: Id | null;
}

export interface UeberfaelligeRechnung {
  rechnung: Rechnung;
  naechsteMahnstufe: number;
  tageUeberfaellig: number;
  letztesMahndatum: IsoDate | null;
  offenerBetrag: number;
}

/** The session that names an appointment's patient (the first of its sessions in the session list). */
export interface TerminSitzung {
  terminId: Id;
  patientName: string;
}

/** The dashboard's counters and the few entries of its lists, as the full lists give them. */
export interface DashboardSummary {
  patientenCount: number;
  laufendeTherapienCount: number;
  therapienNaheLimit: Therapie[];
  offeneRechnungenCount: number;
  aeltesteOffeneRechnungen: Rechnung[];
  ueberfaelligeCount: number;
  ueberfaellige: UeberfaelligeRechnung[];
  terminSitzungen: TerminSitzung[];
}

export interface NewMahnung {
  rechnungId: Id;
  mahnstufe: number;
  mahndatum: IsoDate;
  faelligBis: IsoDate;
  mahngebuehr: number;
  notizen?: string | null;
}

export interface Mahnung {
  id: Id;
  rechnungId: Id;
  mahnstufe: number;
  mahndatum: IsoDate;
  faelligBis: IsoDate;
  mahngebuehr: number;
  notizen: string | null;
  rechnungsnummer: string;
  patientName: string;
  rechnungsBetrag: number;
}

export interface NewGoaTarif {
  code: string;
  beschreibung: string;
  punktzahl: number;
  gueltigAb: IsoDate;
  gueltigBis?: IsoDate | null;
}

export interface GoaTarif {
  id: Id;
  code: string;
  beschreibung: string;
  punktzahl: number;
  gueltigAb: IsoDate;
  gueltigBis: IsoDate | null;
}

export interface NewBegruendung {
  text: string;
}

export interface Begruendung {
  id: Id;
  text: string;
}

// --- Documents and practice -------------------------------------------------------

export interface UpdatePraxisStammdaten {
  praxisname: string;
  inhaber: string;
  titel?: string | null;
  strasse: string;
  plz: string;
  ort: string;
  telefon?: string | null;
  email?: string | null;
  steuernummer?: string | null;
  bankName?: string | null;
  bankIban?: string | null;
  bankBic?: string | null;
  defaultSteigerungsfaktor: number;
  zahlungsfristTage: number;
  mahnfristTage: number;
  mahngebuehr1: number;
  mahngebuehr2: number;
  mahngebuehr3: number;
  /** "HH:mm" */
  arbeitszeitStart: string;
  /** "HH:mm" */
  arbeitszeitEnde: string;
}

export interface PraxisStammdaten extends Required<UpdatePraxisStammdaten> {
  id: Id;
  titel: string | null;
  telefon: string | null;
  email: string | null;
  steuernummer: string | null;
  bankName: string | null;
  bankIban: string | null;
  bankBic: string | null;
}

export interface UpdateTemplate {
  name: string;
  content: string;
}

export interface Template {
  id: Id;
  name: string;
  content: string;
}

export interface PraxisLogo {
  imageData: number[];
  mimeType: string;
  filename: string;
}

// --- Store and maintenance (snake_case replies) -----------------------------------------

export interface InitDatabaseResult {
  message: string;
  recovery_code: string | null;
  /** After a restore: the invoice numbers the replaced database had issued that the backup lacks. */
  missing_invoice_numbers: string[] | null;
  /** After a restore that could not read the replaced database's numbers: they are unknown. */
  restored_numbers_unknown: boolean;
}

/** A restore as the store it brought back records it (until and after it is confirmed). */
export interface RestoredInvoiceNumbers {
  restored_at: string;
  missing_numbers: string[];
  numbers_unknown: boolean;
  confirmed_at: string | null;
}

export interface BackupInfo {
  filename: string;
  path: string;
  size_bytes: number;
  created_at: string;
}

export interface DiagnosticsResult {
  filename: string;
  path: string;
  size_bytes: number;
}

export interface SupportTicketResult {
  ticket_id: number;
  message: string;
}

export interface TranscriptionUpdate {
  confirmed: string;
  pending: string;
}
