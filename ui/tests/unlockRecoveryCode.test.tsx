// An unlock whose reply carries a recovery code (a creation whose code never reached
// the page): the dialog shows it as at creation, and the page opens only once it is noted.
import { MantineProvider } from '@mantine/core';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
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
});

it('shows the recovery code an unlock hands out and opens once it is noted', async () => {
  bridge = installFakeBridge((cmd) =>
    cmd === 'init_database' ? { message: 'Database unlocked successfully', recovery_code: 'HJKL-MNPQ-RSTU-VW23' } : null,
  );
  render(
    <MantineProvider>
      <DatabaseDialog isNewDatabase={false} />
    </MantineProvider>,
  );
  fireEvent.change(await screen.findByLabelText(/Passwort/, undefined, WAIT), { target: { value: 'geheim-12345' } });
  fireEvent.click(screen.getByRole('button', { name: 'Entsperren' }));

  expect((await screen.findByTestId('recovery-code', undefined, WAIT)).textContent).toBe('HJKL-MNPQ-RSTU-VW23');
  expect(useAppStore.getState().isDatabaseUnlocked).toBe(false);
  fireEvent.click(screen.getByRole('button', { name: 'Ich habe den Code notiert' }));
  expect(useAppStore.getState().isDatabaseUnlocked).toBe(true);
  expect(bridge.commands()).toEqual(['init_database']);
});
