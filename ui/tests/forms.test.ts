import { describe, expect, it } from 'vitest';

import {
  CODE_MISSING,
  normalizeRecoveryCode,
  PASSWORD_TOO_SHORT,
  PASSWORDS_DIFFER,
  passwordFormSchema,
  resetFormSchema,
} from '../src/gate/forms';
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
    ['both faults at once', true, { password: 'kurz', confirmPassword: '' }, { password: PASSWORD_TOO_SHORT, confirmPassword: PASSWORDS_DIFFER }],
    ['no confirmation to unlock', false, { password: '12345678', confirmPassword: '' }, {}],
    ['an emoji counts as two', false, { password: '😀😀😀😀', confirmPassword: '' }, {}],
  ])('password form: %s', (_name, isNew, values, expected) => {
    expect(errorsOf(passwordFormSchema(isNew), values)).toEqual(expected);
  });

  it.each([
    ['blank code', { recoveryCode: '   ', newPassword: '12345678', confirmNewPassword: '12345678' }, { recoveryCode: CODE_MISSING }],
    ['short password', { recoveryCode: 'ABCD', newPassword: '1234567', confirmNewPassword: '1234567' }, { newPassword: PASSWORD_TOO_SHORT }],
    ['differing', { recoveryCode: 'ABCD', newPassword: '12345678', confirmNewPassword: '' }, { confirmNewPassword: PASSWORDS_DIFFER }],
    ['valid', { recoveryCode: 'ABCD', newPassword: '12345678', confirmNewPassword: '12345678' }, {}],
  ])('reset form: %s', (_name, values, expected) => {
    expect(errorsOf(resetFormSchema, values)).toEqual(expected);
  });

  it('sends the recovery code trimmed and in capitals', () => {
    expect(normalizeRecoveryCode('  abcd-ef23-ghjk-mn45 \n')).toBe('ABCD-EF23-GHJK-MN45');
  });
});
