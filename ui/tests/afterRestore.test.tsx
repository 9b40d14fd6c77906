// The gate after a restore: a backup restored with its recovery code leads straight to a
// new password with that code, and an unlock names the issued invoices the backup lacks
// in a notice that stays until it is closed.
import { MantineProvider } from '@mantine/core';
import { Notifications } from '@mantine/notifications';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';

import { DatabaseDialog } from '../src/gate/DatabaseDialog';
import { useAppStore } from '../src/state/appStore';
import { installFakeBridge } from './fakeBridge';

const WAIT = { timeout: 10_000 };
let bridge: ReturnType<typeof installFakeBridge>;
afterEach(() => {
  cleanup();
  bridge?.uninstall();
  useAppStore.getState().setDatabaseUnlocked(false);
  useAppStore.getState().setRestoredRecoveryCode(null);
});

const dialog = () =>
  render(
    <MantineProvider>
      <Notifications />
      <DatabaseDialog isNewDatabase={false} />
    </MantineProvider>,
  );

it('opens on a new password with the code a backup was restored with, which the store forgets once it is set', async () => {
  bridge = installFakeBridge(() => 'Password has been reset successfully. Please unlock the database with your new password.');
  useAppStore.getState().setRestoredRecoveryCode('HJKL-MNPQ-RSTU-VW23');
  dialog();
  expect(await screen.findByText(/mit ihrem Wiederherstellungscode wiederhergestellt/, undefined, WAIT)).toBeTruthy();
  expect((screen.getByPlaceholderText('XXXX-XXXX-XXXX-XXXX') as HTMLInputElement).value).toBe('HJKL-MNPQ-RSTU-VW23');
  // The gate's check may show again meanwhile: the dialog mounted anew still leads there.
  cleanup();
  dialog();
  expect(((await screen.findByPlaceholderText('XXXX-XXXX-XXXX-XXXX', undefined, WAIT)) as HTMLInputElement).value).toBe(
    'HJKL-MNPQ-RSTU-VW23',
  );

  fireEvent.change(screen.getByLabelText('Neues Passwort'), { target: { value: 'neu-geheim-1' } });
  fireEvent.change(screen.getByLabelText('Passwort bestätigen'), { target: { value: 'neu-geheim-1' } });
  fireEvent.click(screen.getByRole('button', { name: 'Passwort zurücksetzen' }));
  await screen.findByText('Passwort zurückgesetzt', undefined, WAIT);
  expect(useAppStore.getState().restoredRecoveryCode).toBeNull();
  expect(bridge.calls).toEqual([
    ['reset_password_with_recovery_code', { recoveryCode: 'HJKL-MNPQ-RSTU-VW23', newPassword: 'neu-geheim-1' }],
  ]);
  // Then the password it set unlocks, on the start face.
  expect(await screen.findByRole('button', { name: 'Entsperren' }, WAIT)).toBeTruthy();
});

it('names the invoices the restored backup lacks when it is unlocked', async () => {
  bridge = installFakeBridge(() => ({
    message: 'Database unlocked successfully',
    recovery_code: null,
    missing_invoice_numbers: ['2026-0002', '2026-0003'],
  }));
  dialog();
  expect(await screen.findByText('Datenbank entsperren', undefined, WAIT)).toBeTruthy();
  fireEvent.change(screen.getByLabelText(/Passwort/), { target: { value: 'geheim-12345' } });
  fireEvent.click(screen.getByRole('button', { name: 'Entsperren' }));
  expect(await screen.findByText('Rechnungen fehlen in der Sicherung', undefined, WAIT)).toBeTruthy();
  expect(screen.getByText(/nicht enthalten: 2026-0002, 2026-0003\./)).toBeTruthy();
  await waitFor(() => expect(useAppStore.getState().isDatabaseUnlocked).toBe(true), WAIT);
});
