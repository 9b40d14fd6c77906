// The template list's copy: the first entry chosen on arrival, replies put in
// place of their entry by id.
import type { Template } from '../../../api/types';

export const byName = (list: Template[]) => [...list].sort((a, b) => a.name.localeCompare(b.name, 'de-DE'));

/** `list` with `t` in place of the entry of its id (added when it has none). */
export function replaceTemplate(list: Template[], t: Template): Template[] {
  return list.some((x) => x.id === t.id) ? list.map((x) => (x.id === t.id ? t : x)) : byName([...list, t]);
}

export const LOGO_TYPES = ['image/png', 'image/jpeg', 'image/gif', 'image/svg+xml'];
