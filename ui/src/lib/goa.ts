import type { GoaTarif, IsoDate } from '../api/types';

const codeNumber = (code: string) => {
  const n = Number.parseInt(code, 10);
  return Number.isNaN(n) ? Number.POSITIVE_INFINITY : n;
};

/**
 * The tariffs ordered by the number of their code (85 before 849; a code with a letter
 * suffix such as "870a" after 870), keeping the list's order within one code (newest first).
 */
export function byGoaCode(tarife: GoaTarif[]): GoaTarif[] {
  return tarife
    .map((t, i) => ({ t, i }))
    .sort((a, b) => codeNumber(a.t.code) - codeNumber(b.t.code) || a.t.code.localeCompare(b.t.code, 'de-DE') || a.i - b.i)
    .map(({ t }) => t);
}

/** Each code of the tariff list once, by number, labelled with its first (newest) tariff's description. */
export function goaChoices(tarife: GoaTarif[]): { value: string; label: string }[] {
  const seen = new Set<string>();
  const choices: { value: string; label: string }[] = [];
  for (const t of byGoaCode(tarife)) {
    if (seen.has(t.code)) continue;
    seen.add(t.code);
    choices.push({ value: t.code, label: `${t.code} - ${t.beschreibung}` });
  }
  return choices;
}

/**
 * The tariff of the code valid on the day: it starts on or before the day and, when it
 * ends, ends on or after it. Of several, the one the list names first (the latest start).
 */
export function tarifOnDate(tarife: readonly GoaTarif[], code: string, datum: IsoDate): GoaTarif | undefined {
  return tarife.find((t) => t.code === code && t.gueltigAb <= datum && (!t.gueltigBis || datum <= t.gueltigBis));
}
