import type { GoaTarif, IsoDate } from '../api/types';

/** Each code of the tariff list once, in the list's order, labelled with its first (newest) tariff's description. */
export function goaChoices(tarife: GoaTarif[]): { value: string; label: string }[] {
  const seen = new Set<string>();
  const choices: { value: string; label: string }[] = [];
  for (const t of tarife) {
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
