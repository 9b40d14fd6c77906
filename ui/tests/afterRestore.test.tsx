// The gate after a restore: a backup restored with its recovery code leads straight to a
// new password with that code, and an unlock names the issued invoices the backup lacks
// in a dialog that stays until it is confirmed.
import { MantineProvider } from '@mantine/core';
import { Notifications } from '@mantine/notifications';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';

import { DatabaseDialog } from '../src/gate/DatabaseDialog';
import { RESTORED_NUMBERS_TITLE, RestoredNumbersDialog, restoredNumbersText } from '../src/gate/RestoredNumbersDialog';
import { useAppStore } from '../src/state/appStore';
import { installFakeBridge } from './fakeBridge';

const WAIT = { timeout: 10_000 };
let bridge: ReturnType<typeof installFakeBridge>;
afterEach(() => {
  cleanup();
  bridge?.uninstall();
  useAppStore.getState().setDatabaseUnlocked(false);
  useAppStore.getState().setRestoredRecoveryCode(null);
  useAppStore.getState().setRestoredNumbers(null);
});

// The gate's two faces without its host check: the dialog until unlocked, then the page with the restore's dialog.
function DatabaseGateStandIn() {
  const unlocked = useAppStore((s) => s.isDatabaseUnlocked);
  return unlocked ? <RestoredNumbersDialog /> : <DatabaseDialog isNewDatabase={false} />;
}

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

it('names every invoice the restored backup lacks in a dialog after the unlock, which stays until it is confirmed', async () => {
  const missing = ['2026-0002', '2026-0003', '2026-0010'];
  bridge = installFakeBridge((cmd) =>
    cmd === 'init_database'
      ? {
          message: 'Database unlocked successfully',
          recovery_code: null,
          missing_invoice_numbers: missing,
          restored_numbers_unknown: false,
        }
      : null,
  );
  render(
    <MantineProvider>
      <Notifications />
      <DatabaseGateStandIn />
    </MantineProvider>,
  );
  expect(await screen.findByText('Datenbank entsperren', undefined, WAIT)).toBeTruthy();
  fireEvent.change(screen.getByLabelText(/Passwort/), { target: { value: 'geheim-12345' } });
  fireEvent.click(screen.getByRole('button', { name: 'Entsperren' }));
  const shown = await screen.findByRole('dialog', { name: RESTORED_NUMBERS_TITLE }, WAIT);
  const list = within(shown).getByRole('list', { name: 'Fehlende Rechnungsnummern' });
  expect(
    within(list)
      .getAllByRole('listitem')
      .map((li) => li.textContent),
  ).toEqual(missing);
  expect(within(shown).queryByText(/unbekannt/)).toBeNull();
  // Escape does not take it away; "Verstanden" confirms it with the host.
  fireEvent.keyDown(shown, { key: 'Escape' });
  expect(screen.getByRole('dialog', { name: RESTORED_NUMBERS_TITLE })).toBeTruthy();
  fireEvent.click(within(shown).getByRole('button', { name: 'Verstanden' }));
  await waitFor(() => expect(screen.queryByRole('dialog', { name: RESTORED_NUMBERS_TITLE })).toBeNull(), WAIT);
  expect(bridge.commands()).toEqual(['init_database', 'confirm_restored_invoice_numbers']);
});

it('says when a restore could not learn the numbers, and keeps the dialog when the confirmation fails', async () => {
  bridge = installFakeBridge((cmd) => {
    if (cmd === 'confirm_restored_invoice_numbers') throw { type: 'DatabaseNotInitialized', details: null };
    return null;
  });
  useAppStore.getState().setRestoredNumbers({ missing: [], unknown: true });
  render(
    <MantineProvider>
      <Notifications />
      <RestoredNumbersDialog />
    </MantineProvider>,
  );
  const shown = await screen.findByRole('dialog', { name: RESTORED_NUMBERS_TITLE }, WAIT);
  expect(within(shown).getByText(/konnten nicht gelesen werden/)).toBeTruthy();
  expect(restoredNumbersText({ missing: ['2026-0002'], unknown: true })).toBe(
    '2026-0002\nWeitere vergebene Rechnungsnummern der ersetzten Datenbank sind unbekannt.',
  );
  fireEvent.click(within(shown).getByRole('button', { name: 'Verstanden' }));
  await waitFor(() => expect(bridge.commands()).toEqual(['confirm_restored_invoice_numbers']), WAIT);
  expect(screen.getByRole('dialog', { name: RESTORED_NUMBERS_TITLE })).toBeTruthy();
  expect(useAppStore.getState().restoredNumbers).toEqual({ missing: [], unknown: true });
});
