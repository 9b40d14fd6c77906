// The rules of the appointment and cancellation forms, and the values a dialog opens with.
import type { NewTermin, NewTerminabsage, Termin } from '../../api/types';
import { todayIso } from '../../lib/format';
import { parseTime, required, textRule, validDate, validNumber, validTime } from '../../lib/fieldRules';
import { z } from '../../lib/zod';
import { limitTexts } from '../../lib/textLimits';

const terminFields = z.object({
  datum: textRule(required('Datum ist erforderlich'), validDate),
  uhrzeit: textRule(required('Uhrzeit ist erforderlich'), validTime),
  dauer: textRule(required(), validNumber({ min: 5, max: 180, whole: true })),
  notiz: z.string().optional(),
});
export const terminSchema = terminFields.superRefine(limitTexts('NewTermin'));

const absageFields = z.object({
  abgesagtVon: z.enum(['patient', 'therapeut', 'sonstige']),
  kurzfristig: z.boolean(),
  grund: z.string().optional(),
});
export const absageSchema = absageFields.superRefine(limitTexts('NewTerminabsage'));

export interface TerminValues {
  datum: string;
  uhrzeit: string;
  /** The typed minutes. */
  dauer: string;
  notiz: string;
}

export interface AbsageValues {
  abgesagtVon: string;
  kurzfristig: boolean;
  grund: string;
}

export const ABSAGE_START: AbsageValues = { abgesagtVon: 'patient', kurzfristig: false, grund: '' };

export function terminValues(
  termin: Termin | null | undefined,
  initialDate?: string,
  initialTime?: string,
  now: Date = new Date(),
): TerminValues {
  return {
    datum: termin?.datum ?? initialDate ?? todayIso(now),
    uhrzeit: termin?.uhrzeit ?? initialTime ?? '09:00',
    dauer: String(termin?.dauer ?? 50),
    notiz: termin?.notiz ?? '',
  };
}

export type FormErrors = Partial<Record<'datum' | 'uhrzeit' | 'dauer' | 'notiz' | 'therapie' | 'goaCode', string>>;

/** The appointment to send, or the messages of the rules that failed. */
export function toNewTermin(values: TerminValues): { termin: NewTermin } | { errors: FormErrors } {
  const result = terminSchema.safeParse(values);
  if (!result.success) {
    const errors: FormErrors = {};
    for (const issue of result.error.issues) {
      const key = issue.path[0] as keyof FormErrors;
      errors[key] ??= issue.message;
    }
    return { errors };
  }
  const { datum, uhrzeit, notiz } = result.data;
  const dauer = Number(result.data.dauer.trim().replace(',', '.'));
  return { termin: { datum, uhrzeit: parseTime(uhrzeit)!, dauer, ...(notiz ? { notiz } : {}) } };
}

export function toNewAbsage(terminId: number, values: AbsageValues): NewTerminabsage {
  const checked = absageSchema.parse(values);
  return {
    terminId,
    abgesagtVon: checked.abgesagtVon,
    kurzfristig: checked.kurzfristig,
    ...(checked.grund ? { grund: checked.grund } : {}),
  };
}

export const ABGESAGT_VON: Record<string, string> = {
  patient: 'Vom Patienten',
  therapeut: 'Vom Therapeuten',
  sonstige: 'Sonstige',
};
