// One folding for every search of the page and for the order of names, the same as
// the back end's (src/text/fold.cpp): compatibility decomposition (NFKD), every
// combining mark dropped, lower case, and the letters without a decomposition by
// their base letters (ß as "ss", ł as "l", ø as "o", ı as "i", æ as "ae" …), so
// that "MULLER" finds "Müller" typed or pasted in either form and "Özlem" sorts
// among the O. tests/fixtures/search-fold.json holds the cases both sides fold alike.
import type { Patient } from '../api/types';

const MARKS = /[\p{Mn}\p{Me}]/gu;
const BASE_LETTERS: Record<string, string> = {
  ß: 'ss',
  ς: 'σ',
  ı: 'i',
  ł: 'l',
  ø: 'o',
  đ: 'd',
  ð: 'd',
  ħ: 'h',
  ŧ: 't',
  æ: 'ae',
  œ: 'oe',
  þ: 'th',
};
const BASE_LETTER = new RegExp(`[${Object.keys(BASE_LETTERS).join('')}]`, 'gu');
// What a phone number is written with besides its digits: Unicode white space, dashes, slashes, dots, brackets.
const PHONE_SEPARATORS = /[\t-\r \x85\xA0\u1680\u2000-\u200A\u2028\u2029\u202F\u205F\u3000\p{Pd}\u2212/.()]/gu;

export function foldForSearch(text: string | null | undefined): string {
  const t = text ?? '';
  if (/^[\x00-\x7F]*$/.test(t)) return t.toLowerCase();
  return t
    .normalize('NFKD')
    .replace(MARKS, '')
    .toLowerCase()
    .replace(BASE_LETTER, (c) => BASE_LETTERS[c]);
}

/** A phone number as it is searched: folded, without spaces, dashes, slashes, dots and brackets. */
export const foldPhone = (text: string | null | undefined) => foldForSearch(text).replace(PHONE_SEPARATORS, '');

/** A matcher for `query` over any number of texts: true when one of them holds it, folded. */
export function searchMatcher(query: string) {
  const needle = foldForSearch(query);
  const phone = foldPhone(query);
  const has = (...texts: (string | null | undefined)[]) => texts.some((t) => foldForSearch(t).includes(needle));
  /** Whether the phone number holds the query, however either writes its separators. */
  has.phone = (telefon: string | null | undefined) => phone !== '' && foldPhone(telefon).includes(phone);
  return has;
}

/** What a patient is found by: name, place and phone number, as in the patient list. */
export const patientMatches = (matches: ReturnType<typeof searchMatcher>, p: Pick<Patient, 'name' | 'ort' | 'telefon'>) =>
  matches(p.name, p.ort) || matches.phone(p.telefon);

/** Code point by code point, as the store compares its texts. */
function byCodePoint(a: string, b: string): number {
  if (a === b) return 0;
  const x = [...a];
  const y = [...b];
  for (let i = 0; i < Math.min(x.length, y.length); i++) {
    if (x[i] !== y[i]) return x[i].codePointAt(0)! - y[i].codePointAt(0)!;
  }
  return x.length - y.length;
}

/** Names in the order German readers expect (ä as a, ß as ss, other letters by their base letter), as the store sorts them. */
export const compareNames = (a: string, b: string) => byCodePoint(foldForSearch(a), foldForSearch(b)) || byCodePoint(a, b);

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
