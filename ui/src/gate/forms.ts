import { z } from '../lib/zod';

export const PASSWORD_TOO_SHORT = 'Passwort muss mindestens 8 Zeichen lang sein';
export const PASSWORDS_DIFFER = 'Passwörter stimmen nicht überein';
export const CODE_MISSING = 'Bitte geben Sie den Wiederherstellungscode ein';

// Lengths count as the page's string length (UTF-16 units); zod's min() counts
// code points, so it is not used here.
const password = z.string().refine((s) => s.length >= 8, PASSWORD_TOO_SHORT);

export type PasswordForm = { password: string; confirmPassword: string };
export type ResetForm = { recoveryCode: string; newPassword: string; confirmNewPassword: string };

export const EMPTY_PASSWORD_FORM: PasswordForm = { password: '', confirmPassword: '' };
export const EMPTY_RESET_FORM: ResetForm = { recoveryCode: '', newPassword: '', confirmNewPassword: '' };

/** The confirmation is asked for only when a new database is created. */
export function passwordFormSchema(isNewDatabase: boolean): z.ZodType<PasswordForm> {
  return z.object({ password, confirmPassword: z.string() }).superRefine((v, ctx) => {
    if (isNewDatabase && v.confirmPassword !== v.password)
      ctx.addIssue({ code: 'custom', path: ['confirmPassword'], message: PASSWORDS_DIFFER });
  });
}

export const resetFormSchema: z.ZodType<ResetForm> = z
  .object({
    recoveryCode: z.string().refine((s) => s.trim().length > 0, CODE_MISSING),
    newPassword: password,
    confirmNewPassword: z.string(),
  })
  .superRefine((v, ctx) => {
    if (v.confirmNewPassword !== v.newPassword) ctx.addIssue({ code: 'custom', path: ['confirmNewPassword'], message: PASSWORDS_DIFFER });
  });

export const WRONG_RECOVERY_CODE = 'Der Wiederherstellungscode ist falsch.';

const CODE_SYMBOL = /^[A-HJ-NP-Z2-9]$/;

// The code is read back from paper: hyphens and spaces may be missing or extra,
// and letters may come in lower case (the alphabet has capitals and digits only).
// Sixteen symbols of the alphabet are written in the code's own form; anything
// else is sent trimmed, so that the back end refuses it as a wrong code.
/** Whether the text is a recovery code as `normalizeRecoveryCode` reads it: sixteen symbols of its alphabet. */
export function isRecoveryCode(text: string): boolean {
  const symbols = text.replace(/[\s-]/g, '').toUpperCase();
  return symbols.length === 16 && [...symbols].every((c) => CODE_SYMBOL.test(c));
}

export function normalizeRecoveryCode(code: string): string {
  if (!isRecoveryCode(code)) return code.trim().toUpperCase();
  return code.replace(/[\s-]/g, '').toUpperCase().match(/.{4}/g)!.join('-');
}
