// The longest text each field may send: one table for the page and the back end
// (src/records/text_limits.json), so a text refused here is refused there too.
// Lengths count characters as the back end does (Unicode scalar values), not UTF-16 units.
import TABLE from '../../../src/records/text_limits.json';
import { z } from './zod';

/** A request record or a command, as the table names them. */
export type TextOwner = keyof typeof TABLE;

/** For a field the table lacks (the back end's default too). */
export const DEFAULT_TEXT_LIMIT = 10000;

const limits = TABLE as Record<string, Record<string, number> | undefined>;

export const textLimit = (owner: TextOwner, key: string): number => limits[owner]?.[key] ?? DEFAULT_TEXT_LIMIT;

/** Characters of `text`, counted no further than one past `max`. */
function countTo(text: string, max: number): number {
  if (text.length <= max) return text.length;
  let n = 0;
  for (const _ of text) if (++n > max) break;
  return n;
}

const de = (n: number) => n.toLocaleString('de-DE');

/** The message for a text longer than its field allows, else undefined. */
export function overlongText(owner: TextOwner, key: string, text: string | null | undefined): string | undefined {
  if (!text) return undefined;
  const max = textLimit(owner, key);
  if (countTo(text, max) <= max) return undefined;
  let n = 0;
  for (const _ of text) n++;
  return `Zu lang: höchstens ${de(max)} Zeichen (eingegeben: ${de(n)})`;
}

/**
 * The limits of the record a form sends, as a refinement of the form's object schema: a text
 * beyond its limit is named at its field, unless a rule of the field itself refuses it already.
 */
export const limitTexts =
  (owner: TextOwner) =>
  (values: Record<string, unknown>, ctx: z.RefinementCtx): void => {
    const refused = new Set(ctx.issues.map((issue) => issue.path?.[0]));
    for (const key of Object.keys(limits[owner] ?? {})) {
      if (refused.has(key)) continue;
      const value = values[key];
      const message = typeof value === 'string' ? overlongText(owner, key, value) : undefined;
      if (message) ctx.addIssue({ code: 'custom', message, path: [key] });
    }
  };

/** The message of each text of `values` beyond the limit of its field in `owner`. */
export function overlongTexts<T extends Record<string, unknown>>(owner: TextOwner, values: T): Partial<Record<keyof T, string>> {
  const out: Partial<Record<keyof T, string>> = {};
  for (const key of Object.keys(limits[owner] ?? {}) as (keyof T & string)[]) {
    const value = values[key];
    const message = typeof value === 'string' ? overlongText(owner, key, value) : undefined;
    if (message) out[key] = message;
  }
  return out;
}
