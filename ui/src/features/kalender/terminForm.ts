// The rules of the appointment and cancellation forms, and the values a dialog opens with.
import type { NewTermin, NewTerminabsage, Termin } from '../../api/types';
import { TIME_INVALID, TIME_PATTERN } from '../../components/TimeField';
import { todayIso } from '../../lib/format';
import { z } from '../../lib/zod';

export const terminSchema = z.object({
  datum: z.string().min(1, 'Datum ist erforderlich'),
  uhrzeit: z.string().min(1, 'Uhrzeit ist erforderlich').regex(TIME_PATTERN, TIME_INVALID),
  dauer: z.number().min(5).max(180),
  notiz: z.string().optional(),
});

export const absageSchema = z.object({
  abgesagtVon: z.enum(['patient', 'therapeut', 'sonstige']),
  kurzfristig: z.boolean(),
  grund: z.string().optional(),
});

export interface TerminValues {
  datum: string;
  uhrzeit: string;
  dauer: number | string;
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
    dauer: termin?.dauer ?? 50,
    notiz: termin?.notiz ?? '',
  };
}

export type FormErrors = Partial<Record<'datum' | 'uhrzeit' | 'dauer' | 'notiz', string>>;

/** The appointment to send, or the messages of the rules that failed. */
export function toNewTermin(values: TerminValues): { termin: NewTermin } | { errors: FormErrors } {
  const dauer = typeof values.dauer === 'number' ? values.dauer : values.dauer.trim() === '' ? Number.NaN : Number(values.dauer);
  const result = terminSchema.safeParse({ ...values, dauer });
  if (!result.success) {
    const errors: FormErrors = {};
    for (const issue of result.error.issues) {
      const key = issue.path[0] as keyof FormErrors;
      errors[key] ??= issue.message;
    }
    return { errors };
  }
  const { datum, uhrzeit, notiz } = result.data;
  return { termin: { datum, uhrzeit, dauer: result.data.dauer, ...(notiz ? { notiz } : {}) } };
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
