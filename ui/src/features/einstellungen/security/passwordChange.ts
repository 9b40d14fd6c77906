export interface PasswordChangeInput {
  oldPassword: string;
  newPassword: string;
  confirmPassword: string;
}

export const MIN_PASSWORD_LENGTH = 8;

/** Why the change must not be sent, in the order the form checks; null when it may go. */
export function passwordChangeProblem({ oldPassword, newPassword, confirmPassword }: PasswordChangeInput): string | null {
  if (!oldPassword || !newPassword || !confirmPassword) return 'Bitte füllen Sie alle Felder aus.';
  if (newPassword !== confirmPassword) return 'Die neuen Passwörter stimmen nicht überein.';
  if (newPassword.length < MIN_PASSWORD_LENGTH) return 'Das neue Passwort muss mindestens 8 Zeichen lang sein.';
  return null;
}
