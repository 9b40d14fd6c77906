// The rules of the letter form, its template variables and their insertion at the
// editor's caret, and the letter list's filter, search and order.
import type { Dokument, NewDokument } from '../../api/types';
import { todayIso } from '../../lib/format';
import { required, textRule, validDate } from '../../lib/fieldRules';
import { z } from '../../lib/zod';
import { searchMatcher } from '../../lib/search';
import { limitTexts } from '../../lib/textLimits';

export type DokumentValues = {
  patientId: string;
  empfaenger: string;
  betreff: string;
  inhalt: string;
  datum: string;
  status: string;
};

export const MAX_INHALT = 50_000;

const dokumentFields = z.object({
  patientId: z.string().refine((s) => Number(s) > 0, 'Patient muss ausgewählt werden'),
  empfaenger: z.string().refine((s) => s.length <= 200, 'Empfänger zu lang'),
  betreff: z
    .string()
    .refine((s) => s.length >= 1, 'Betreff erforderlich')
    .refine((s) => s.length <= 200, 'Betreff zu lang'),
  inhalt: z.string().refine((s) => s.length <= MAX_INHALT, 'Inhalt zu lang'),
  datum: textRule(required(), validDate),
  status: z.enum(['entwurf', 'fertig']),
});
export const dokumentSchema = dokumentFields.superRefine(limitTexts('NewDokument')) as z.ZodType<DokumentValues>;

export function dokumentValues(patientId: number, d?: Dokument | null, now: Date = new Date()): DokumentValues {
  return {
    patientId: String(d?.patientId ?? patientId),
    empfaenger: d?.empfaenger ?? '',
    betreff: d?.betreff ?? '',
    inhalt: d?.inhalt ?? '',
    datum: d?.datum ?? todayIso(now),
    status: d?.status ?? 'entwurf',
  };
}

export function toNewDokument(v: DokumentValues): NewDokument {
  const out: NewDokument = { patientId: Number(v.patientId), betreff: v.betreff, datum: v.datum, status: v.status };
  if (v.empfaenger !== '') out.empfaenger = v.empfaenger;
  if (v.inhalt !== '') out.inhalt = v.inhalt;
  return out;
}

export const DOKUMENT_VARIABLES = [
  { label: 'Patient Name', text: '{{patient.name}}' },
  { label: 'Patient Geburtsdatum', text: '{{patient.geburtsdatum}}' },
  { label: 'Patient Adresse', text: '{{patient.adresse}}' },
  { label: 'Praxis Name', text: '{{praxis.name}}' },
  { label: 'Praxis Adresse', text: '{{praxis.adresse}}' },
  { label: 'Aktuelles Datum', text: '{{datum}}' },
] as const;

/** A selection in the editor's text as character offsets; start = end for a caret. */
export interface TextSelection {
  start: number;
  end: number;
}

/**
 * `insert` put into `text` at the selection (replacing the selected text), or at
 * the end without one; the caret lands just after the inserted text. Offsets
 * out of range are held to the text.
 */
export function insertAtSelection(text: string, selection: TextSelection | null, insert: string): { text: string; caret: number } {
  const clamp = (n: number) => Math.max(0, Math.min(text.length, n));
  const a = selection ? clamp(Math.min(selection.start, selection.end)) : text.length;
  const b = selection ? clamp(Math.max(selection.start, selection.end)) : text.length;
  return { text: text.slice(0, a) + insert + text.slice(b), caret: a + insert.length };
}

// --- List

export type DokumentFilter = 'alle' | 'entwurf' | 'fertig';

/** Status filter, then the search (from two characters), newest date first. */
export function filterDokumente(dokumente: Dokument[], filter: DokumentFilter, search: string): Dokument[] {
  let out = filter === 'alle' ? dokumente : dokumente.filter((d) => d.status === filter);
  if (search.length >= 2) {
    const has = searchMatcher(search);
    out = out.filter((d) => has(d.betreff, d.patientName, d.empfaenger));
  }
  return [...out].sort((x, y) => (x.datum < y.datum ? 1 : x.datum > y.datum ? -1 : 0));
}

export const dokumentCount = (n: number) => `${n} ${n === 1 ? 'Dokument' : 'Dokumente'}`;
