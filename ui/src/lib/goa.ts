import type { GoaTarif } from '../api/types';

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
