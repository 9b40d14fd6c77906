// The rules of the patient form, the record it hands on, and the record that an
// in-place edit on the patient page sends.
import type { EinwilligungsStatus, NewPatient, Patient } from '../../api/types';
import { fieldErrors } from '../../lib/form';
import { faktorDecimals, parseNumber, required, textRule, validDate, validNumber } from '../../lib/fieldRules';
import { z } from '../../lib/zod';
import { limitTexts } from '../../lib/textLimits';

export type PatientValues = {
  name: string;
  geburtsdatum: string;
  telefon: string;
  email: string;
  strasse: string;
  plz: string;
  ort: string;
  /** The typed factor; empty for none. */
  steigerungsfaktor: string;
};

const EARLIEST_BIRTH = Date.UTC(1900, 0, 1);

// Lengths count UTF-16 units, as the inputs do.
const len = (min: number, max: number, short: string, long: string) =>
  z
    .string()
    .refine((s) => s.length >= min, short)
    .refine((s) => s.length <= max, long);

const isEmail = (s: string) => z.email().safeParse(s).success;

/** A typed factor as a number; undefined for an empty field. */
export function parseFactor(text: string): number | undefined {
  const n = parseNumber(text);
  return n === null ? Number.NaN : n;
}

export function patientSchema(now: () => number = Date.now): z.ZodType<PatientValues> {
  const fields = z.object({
    name: len(2, 100, 'Name muss mindestens 2 Zeichen haben', 'Name darf maximal 100 Zeichen haben'),
    geburtsdatum: textRule(required(), validDate, (s) => {
      const t = Date.parse(`${s}T00:00:00Z`);
      return t >= EARLIEST_BIRTH && t <= now() ? undefined : 'Ungültiges Geburtsdatum';
    }),
    telefon: z.string().refine((s) => s.length <= 30, 'Telefonnummer zu lang'),
    email: z.string().refine((s) => s === '' || isEmail(s), 'Ungültige E-Mail-Adresse'),
    strasse: len(3, 100, 'Straße muss mindestens 3 Zeichen haben', 'Straße darf maximal 100 Zeichen haben'),
    plz: z.string().refine((s) => /^\d{5}$/.test(s), 'PLZ muss 5 Ziffern haben'),
    ort: len(2, 50, 'Ort muss mindestens 2 Zeichen haben', 'Ort darf maximal 50 Zeichen haben'),
    steigerungsfaktor: textRule(validNumber(), faktorDecimals, (s) => {
      const f = parseFactor(s);
      if (f !== undefined && f < 1) return 'Faktor muss mindestens 1 sein';
      if (f !== undefined && f > 3.5) return 'Faktor darf maximal 3,5 sein';
      return undefined;
    }),
  });
  return fields.superRefine(limitTexts('NewPatient'));
}

export function patientValues(p?: Patient | null): PatientValues {
  if (!p) return { name: '', geburtsdatum: '', telefon: '', email: '', strasse: '', plz: '', ort: '', steigerungsfaktor: '' };
  return {
    name: p.name,
    geburtsdatum: p.geburtsdatum,
    telefon: p.telefon ?? '',
    email: p.email ?? '',
    strasse: p.strasse,
    plz: p.plz,
    ort: p.ort,
    steigerungsfaktor: p.steigerungsfaktor ? String(p.steigerungsfaktor).replace('.', ',') : '',
  };
}

export function toNewPatient(v: PatientValues): NewPatient {
  const out: NewPatient = { name: v.name, geburtsdatum: v.geburtsdatum, strasse: v.strasse, plz: v.plz, ort: v.ort };
  if (v.telefon !== '') out.telefon = v.telefon;
  if (v.email !== '') out.email = v.email;
  const factor = parseFactor(v.steigerungsfaktor);
  if (factor !== undefined) out.steigerungsfaktor = factor;
  return out;
}

// --- In-place editing on the patient page

export type PatientEdit =
  | { field: 'name'; name: string }
  | { field: 'geburtsdatum'; geburtsdatum: string }
  | { field: 'telefon'; telefon: string }
  | { field: 'email'; email: string }
  | { field: 'adresse'; strasse: string; plz: string; ort: string }
  | { field: 'steigerungsfaktor'; steigerungsfaktor: string };

export type PatientEditField = PatientEdit['field'];

/** The editor's start value for a field of the loaded patient. */
export function openPatientEdit(p: Patient, field: PatientEditField): PatientEdit {
  switch (field) {
    case 'name':
      return { field, name: p.name };
    case 'geburtsdatum':
      return { field, geburtsdatum: p.geburtsdatum };
    case 'telefon':
      return { field, telefon: p.telefon ?? '' };
    case 'email':
      return { field, email: p.email ?? '' };
    case 'adresse':
      return { field, strasse: p.strasse, plz: p.plz, ort: p.ort };
    case 'steigerungsfaktor':
      return { field, steigerungsfaktor: p.steigerungsfaktor ? String(p.steigerungsfaktor).replace('.', ',') : '' };
  }
}

const blankToAbsent = (s: string | null | undefined) => {
  const t = (s ?? '').trim();
  return t === '' ? undefined : t;
};

/** The form fields behind each in-place editor, in the order the form checks them. */
const EDIT_FIELDS: Record<PatientEditField, (keyof PatientValues)[]> = {
  name: ['name'],
  geburtsdatum: ['geburtsdatum'],
  telefon: ['telefon'],
  email: ['email'],
  adresse: ['strasse', 'plz', 'ort'],
  steigerungsfaktor: ['steigerungsfaktor'],
};

/**
 * The record to send for an in-place edit, or the message that refuses it: first
 * the blank checks of the editor, then the patient form's rule for the edited
 * field, so that nothing the form would refuse is stored from the detail page.
 */
export function patientEditRecord(
  p: Patient,
  edit: PatientEdit,
  now: () => number = Date.now,
): { patient: NewPatient } | { error: string } {
  const out: NewPatient = {
    name: p.name,
    geburtsdatum: p.geburtsdatum,
    telefon: p.telefon ?? undefined,
    email: p.email ?? undefined,
    strasse: p.strasse,
    plz: p.plz,
    ort: p.ort,
    steigerungsfaktor: p.steigerungsfaktor ? p.steigerungsfaktor : undefined,
  };
  const typed: Partial<PatientValues> = {};
  switch (edit.field) {
    case 'name':
      if (!edit.name.trim()) return { error: 'Name darf nicht leer sein.' };
      out.name = typed.name = edit.name.trim();
      break;
    case 'geburtsdatum':
      if (!edit.geburtsdatum) return { error: 'Geburtsdatum darf nicht leer sein.' };
      out.geburtsdatum = typed.geburtsdatum = edit.geburtsdatum;
      break;
    case 'telefon':
      out.telefon = blankToAbsent(edit.telefon);
      typed.telefon = out.telefon ?? '';
      break;
    case 'email':
      out.email = blankToAbsent(edit.email);
      typed.email = out.email ?? '';
      break;
    case 'adresse':
      if (!edit.strasse.trim() || !edit.plz.trim() || !edit.ort.trim()) return { error: 'Adresse muss vollständig sein.' };
      out.strasse = typed.strasse = edit.strasse.trim();
      out.plz = typed.plz = edit.plz.trim();
      out.ort = typed.ort = edit.ort.trim();
      break;
    case 'steigerungsfaktor':
      typed.steigerungsfaktor = edit.steigerungsfaktor;
      out.steigerungsfaktor = parseFactor(edit.steigerungsfaktor);
      break;
  }
  const checked = patientSchema(now).safeParse({ ...patientValues(p), ...typed });
  if (!checked.success) {
    const errors = fieldErrors<PatientValues>(checked.error);
    const failed = EDIT_FIELDS[edit.field].find((key) => errors[key] !== undefined);
    if (failed) return { error: errors[failed]! };
  }
  return { patient: out };
}

// --- Consents

export const EINWILLIGUNG_TYPEN = [
  { typ: 'dsgvo_basis', key: 'dsgvoBasis', label: 'DSGVO Basis-Einwilligung', description: 'Allgemeine Datenschutzerklärung der Praxis' },
  {
    typ: 'schweigepflicht',
    key: 'schweigepflicht',
    label: 'Schweigepflichtentbindung',
    description: 'Für Austausch mit anderen Ärzten/Kliniken',
  },
  { typ: 'kontakt_email', key: 'kontaktEmail', label: 'Kontakt via E-Mail', description: 'Inkl. Hinweis auf unverschlüsselten Versand' },
  { typ: 'kontakt_telefon', key: 'kontaktTelefon', label: 'Kontakt via Telefon/SMS', description: 'Für Terminerinnerungen' },
  { typ: 'videotelefonie', key: 'videotelefonie', label: 'Videotelefonie', description: 'Einwilligung für zertifizierten Anbieter' },
] as const satisfies ReadonlyArray<{ typ: string; key: keyof EinwilligungsStatus; label: string; description: string }>;

export type EinwilligungState = { kind: 'none' } | { kind: 'active'; erteiltAm: string } | { kind: 'withdrawn'; widerrufenAm: string };

export function einwilligungState(status: EinwilligungsStatus | undefined, key: keyof EinwilligungsStatus): EinwilligungState {
  const e = status?.[key];
  if (!e) return { kind: 'none' };
  return e.widerrufenAm ? { kind: 'withdrawn', widerrufenAm: e.widerrufenAm } : { kind: 'active', erteiltAm: e.erteiltAm };
}

export const patientCount = (n: number) => `${n} ${n === 1 ? 'Patient' : 'Patienten'}`;
