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
