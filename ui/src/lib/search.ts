// One case folding for every search of the page, the same as the back end's
// patient search: lower case in every script, and ß as "ss", so that "STRASSE"
// finds "Straße" and "MÜLLER" finds "Müller".
import type { Patient } from '../api/types';

export const foldForSearch = (text: string | null | undefined) => (text ?? '').normalize('NFC').toLowerCase().replace(/ß/g, 'ss');

/** A matcher for `query` over any number of texts: true when one of them holds it, folded. */
export function searchMatcher(query: string) {
  const needle = foldForSearch(query);
  return (...texts: (string | null | undefined)[]) => texts.some((t) => foldForSearch(t).includes(needle));
}

/** What a patient is found by: name, place and phone number, as in the patient list. */
export const patientMatches = (matches: ReturnType<typeof searchMatcher>, p: Pick<Patient, 'name' | 'ort' | 'telefon'>) =>
  matches(p.name, p.ort, p.telefon);

/**
 * The options of a searchable choice list that hold the typed text, folded as every search of
 * the page, at most `limit` of them: a list of thousands opens at once and narrows as one types.
 */
export function foldedOptions<T extends { label: string }>({
  options,
  search,
  limit,
}: {
  options: T[];
  search: string;
  limit: number;
}): T[] {
  const matches = searchMatcher(search.trim());
  const out: T[] = [];
  for (const option of options) {
    if (out.length >= limit) break;
    if (!search.trim() || matches(option.label)) out.push(option);
  }
  return out;
}
