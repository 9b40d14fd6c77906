// The rules of the therapy form, progress against planned sessions, the list's
// selection, and the record that an in-place edit on the therapy page sends.
import type { NewTherapie, Therapie } from '../api/types';
import { formatDate, isoDate, todayIso } from './format';
import { FIELD_MESSAGES, isIcd10, isIsoDate, parseNumber, required, textRule, validDate, validIcd10 } from './fieldRules';
import { z } from './zod';
import { searchMatcher } from './search';
import { limitTexts, overlongText } from './textLimits';

export type TherapieValues = {
  patientId: string;
  startDatum: string;
  endDatum: string;
  status: string;
  /** The typed number; empty for none. */
  geplanteSitzungen: string;
  diagnoseIcd10: string;
  notizen: string;
};

export const parseCount = (text: string): number | undefined => {
  const n = parseNumber(text);
  return n === null ? Number.NaN : n;
};

const countProblem = (s: string) => {
  const n = parseNumber(s);
  if (n === undefined) return undefined;
  if (n === null) return FIELD_MESSAGES.number;
  if (!Number.isInteger(n)) return 'Muss eine ganze Zahl sein';
  return n > 0 ? undefined : 'Muss eine positive Zahl sein';
};

/** A diagnosis as stored: trimmed, its letter in capitals. */
export const normalIcd10 = (s: string) => s.trim().toUpperCase();

const therapieFields = z.object({
  patientId: z.string().refine((s) => Number(s) > 0, 'Patient muss ausgewählt werden'),
  startDatum: textRule(required(), validDate),
  endDatum: textRule(validDate),
  status: z.enum(['laufend', 'beendet']),
  geplanteSitzungen: textRule(countProblem),
  diagnoseIcd10: textRule((s) => (s.trim().length > 20 ? 'ICD-10 Code zu lang' : undefined), validIcd10),
  notizen: z.string().refine((s) => s.length <= 2000, 'Notizen zu lang'),
});
export const therapieSchema = therapieFields.superRefine(limitTexts('NewTherapie')) as z.ZodType<TherapieValues>;

/**
 * The days a therapy may start on: at the earliest the patient's birth date (long-running
 * therapies move in with their real start), at the latest a year from today. A two-digit year
 * typed is read within them.
 */
export function therapieStartRange(geburtsdatum: string | undefined, now: Date = new Date()): { min: string; max: string } {
  const max = new Date(now.getFullYear() + 1, now.getMonth(), now.getDate());
  return { min: geburtsdatum && isIsoDate(geburtsdatum) ? geburtsdatum : '1900-01-01', max: isoDate(max) };
}

export function therapieValues(patientId: number, t?: Therapie | null, now: Date = new Date()): TherapieValues {
  return {
    patientId: String(t?.patientId ?? patientId),
    startDatum: t?.startDatum ?? todayIso(now),
    endDatum: t?.endDatum ?? '',
    status: t?.status ?? 'laufend',
    geplanteSitzungen: t?.geplanteSitzungen ? String(t.geplanteSitzungen) : '',
    diagnoseIcd10: t?.diagnoseIcd10 ?? '',
    notizen: t?.notizen ?? '',
  };
}

export function toNewTherapie(v: TherapieValues): NewTherapie {
  const out: NewTherapie = { patientId: Number(v.patientId), startDatum: v.startDatum, status: v.status };
  // The end date belongs to a finished therapy; the field is hidden otherwise.
  if (v.status === 'beendet' && v.endDatum !== '') out.endDatum = v.endDatum;
  const n = parseCount(v.geplanteSitzungen);
  if (n !== undefined) out.geplanteSitzungen = n;
  if (v.diagnoseIcd10.trim() !== '') out.diagnoseIcd10 = normalIcd10(v.diagnoseIcd10);
  if (v.notizen !== '') out.notizen = v.notizen;
  return out;
}

// --- Progress

export interface Progress {
  percent: number;
  nearLimit: boolean;
}

export function therapieProgress(t: Pick<Therapie, 'geplanteSitzungen' | 'verwendeteSitzungen'>): Progress {
  const planned = t.geplanteSitzungen ?? 0;
  if (!planned) return { percent: 0, nearLimit: false };
  return {
    percent: Math.min((t.verwendeteSitzungen / planned) * 100, 100),
    nearLimit: t.verwendeteSitzungen >= planned * 0.8,
  };
}

// --- List

export type StatusFilter = 'alle' | 'laufend' | 'beendet';

export function filterTherapien(therapien: Therapie[], filter: StatusFilter, search: string): Therapie[] {
  let out = filter === 'alle' ? therapien : therapien.filter((t) => t.status === filter);
  if (search.length >= 2) {
    const has = searchMatcher(search);
    out = out.filter((t) => has(t.patientName, t.diagnoseIcd10));
  }
  return out;
}

export const therapieCount = (n: number) => `${n} ${n === 1 ? 'Therapie' : 'Therapien'}`;

// --- In-place editing on the therapy page

export type TherapieEdit =
  | { field: 'startDatum'; startDatum: string }
  | { field: 'status'; status: string; endDatum: string }
  | { field: 'diagnoseIcd10'; diagnoseIcd10: string }
  | { field: 'notizen'; notizen: string }
  | { field: 'geplanteSitzungen'; geplanteSitzungen: string };

export type TherapieEditField = TherapieEdit['field'];

export function openTherapieEdit(t: Therapie, field: TherapieEditField): TherapieEdit {
  switch (field) {
    case 'startDatum':
      return { field, startDatum: t.startDatum };
    case 'status':
      return { field, status: t.status, endDatum: t.endDatum ?? '' };
    case 'diagnoseIcd10':
      return { field, diagnoseIcd10: t.diagnoseIcd10 ?? '' };
    case 'notizen':
      return { field, notizen: t.notizen ?? '' };
    case 'geplanteSitzungen':
      return { field, geplanteSitzungen: t.geplanteSitzungen ? String(t.geplanteSitzungen) : '' };
  }
}

const blankToAbsent = (s: string) => (s.trim() === '' ? undefined : s.trim());

export function therapieEditRecord(t: Therapie, edit: TherapieEdit, now: Date = new Date()): { therapie: NewTherapie } | { error: string } {
  const out: NewTherapie = {
    patientId: t.patientId,
    startDatum: t.startDatum,
    endDatum: t.endDatum ?? undefined,
    status: t.status,
    geplanteSitzungen: t.geplanteSitzungen ?? undefined,
    diagnoseIcd10: t.diagnoseIcd10 ?? undefined,
    notizen: t.notizen ?? undefined,
  };
  switch (edit.field) {
    case 'startDatum':
      if (!edit.startDatum) return { error: 'Startdatum darf nicht leer sein.' };
      if (validDate(edit.startDatum)) return { error: FIELD_MESSAGES.date };
      out.startDatum = edit.startDatum;
      break;
    case 'status':
      if (edit.status === 'beendet' && validDate(edit.endDatum)) return { error: FIELD_MESSAGES.date };
      out.status = edit.status;
      out.endDatum = edit.status === 'beendet' ? edit.endDatum || todayIso(now) : undefined;
      break;
    case 'diagnoseIcd10': {
      const code = blankToAbsent(edit.diagnoseIcd10);
      if (code !== undefined && !isIcd10(code)) return { error: FIELD_MESSAGES.icd10 };
      out.diagnoseIcd10 = code === undefined ? undefined : normalIcd10(code);
      break;
    }
    case 'notizen': {
      const tooLong = overlongText('NewTherapie', 'notizen', edit.notizen);
      if (tooLong) return { error: tooLong };
      out.notizen = blankToAbsent(edit.notizen);
      break;
    }
    case 'geplanteSitzungen': {
      // The form's rule holds here too: a count of 0 or below would read as "none".
      const n = parseCount(edit.geplanteSitzungen);
      const problem = countProblem(edit.geplanteSitzungen);
      if (problem) return { error: problem };
      out.geplanteSitzungen = n;
      break;
    }
  }
  return { therapie: out };
}

/**
 * What names each therapy where one is chosen. A patient's first therapy is opened with the
 * patient, so once a real one is added there are two: a patient with more than one is told
 * apart by diagnosis (or "ohne Diagnose") and start, and by number where even those agree.
 */
export function therapieLabels(therapien: readonly Therapie[]): Map<Therapie['id'], string> {
  const tally = <K>(counts: Map<K, number>, key: K) => counts.set(key, (counts.get(key) ?? 0) + 1);
  const perPatient = new Map<Therapie['patientId'], number>();
  for (const t of therapien) tally(perPatient, t.patientId);
  const told = new Map(
    therapien.map((t) => [
      t.id,
      perPatient.get(t.patientId)! > 1
        ? `${t.patientName} – ${t.diagnoseIcd10?.trim() || 'ohne Diagnose'}, seit ${formatDate(t.startDatum)}`
        : t.patientName,
    ]),
  );
  const alike = (t: Therapie) => `${t.patientId} ${told.get(t.id)}`;
  const perLabel = new Map<string, number>();
  for (const t of therapien) tally(perLabel, alike(t));
  return new Map(therapien.map((t) => [t.id, perLabel.get(alike(t))! > 1 ? `${told.get(t.id)} (Nr. ${t.id})` : told.get(t.id)!]));
}
