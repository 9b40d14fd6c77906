import { describe, expect, it } from 'vitest';

import { normalizeRecoveryCode } from '../src/api/recoveryCode';
import { CODE_MISSING, PASSWORD_TOO_SHORT, PASSWORDS_DIFFER, passwordFormSchema, resetFormSchema } from '../src/gate/forms';
import { fieldErrors } from '../src/lib/form';

function errorsOf(schema: ReturnType<typeof passwordFormSchema> | typeof resetFormSchema, values: object) {
  const r = schema.safeParse(values);
  return r.success ? {} : fieldErrors(r.error);
}

describe('database forms', () => {
  it.each([
    ['7 characters', true, { password: '1234567', confirmPassword: '1234567' }, { password: PASSWORD_TOO_SHORT }],
    ['8 characters', true, { password: '12345678', confirmPassword: '12345678' }, {}],
    ['a differing confirmation', true, { password: '12345678', confirmPassword: '12345679' }, { confirmPassword: PASSWORDS_DIFFER }],
    [
      'both faults at once',
      true,
      { password: 'kurz', confirmPassword: '' },
      { password: PASSWORD_TOO_SHORT, confirmPassword: PASSWORDS_DIFFER },
    ],
    ['no confirmation to unlock', false, { password: '12345678', confirmPassword: '' }, {}],
    ['an emoji counts as two', false, { password: '😀😀😀😀', confirmPassword: '' }, {}],
  ])('password form: %s', (_name, isNew, values, expected) => {
    expect(errorsOf(passwordFormSchema(isNew), values)).toEqual(expected);
  });

  it.each([
    ['blank code', { recoveryCode: '   ', newPassword: '12345678', confirmNewPassword: '12345678' }, { recoveryCode: CODE_MISSING }],
    [
      'short password',
      { recoveryCode: 'ABCD', newPassword: '1234567', confirmNewPassword: '1234567' },
      { newPassword: PASSWORD_TOO_SHORT },
    ],
    ['differing', { recoveryCode: 'ABCD', newPassword: '12345678', confirmNewPassword: '' }, { confirmNewPassword: PASSWORDS_DIFFER }],
    ['valid', { recoveryCode: 'ABCD', newPassword: '12345678', confirmNewPassword: '12345678' }, {}],
  ])('reset form: %s', (_name, values, expected) => {
    expect(errorsOf(resetFormSchema, values)).toEqual(expected);
  });

  it.each([
    ['as written', 'ABCD-EF23-GHJK-MN45', 'ABCD-EF23-GHJK-MN45'],
    ['lower case, surrounding white space', '  abcd-ef23-ghjk-mn45 \n', 'ABCD-EF23-GHJK-MN45'],
    ['without hyphens', 'ABCDEF23GHJKMN45', 'ABCD-EF23-GHJK-MN45'],
    ['spaces in place of hyphens, mixed case', 'abcd Ef23  ghjk mn45', 'ABCD-EF23-GHJK-MN45'],
    ['hyphens in other places', 'AB-CDEF-23GHJ-KMN45-', 'ABCD-EF23-GHJK-MN45'],
    // Not a code of the alphabet: left as typed (trimmed, capitals), never cut to fit.
    ['one symbol too many', 'ABCDEF23GHJKMN456', 'ABCDEF23GHJKMN456'],
    ['15 symbols', 'ABCD-EF23-GHJK-MN4', 'ABCD-EF23-GHJK-MN4'],
    ['O and 0 are not in the alphabet', 'ABCD-EF23-GHJK-MNO0', 'ABCD-EF23-GHJK-MNO0'],
    ['other characters', ' abcd_ef23_ghjk_mn45', 'ABCD_EF23_GHJK_MN45'],
  ])('recovery code %s', (_name, typed, sent) => {
    expect(normalizeRecoveryCode(typed)).toBe(sent);
  });
});
