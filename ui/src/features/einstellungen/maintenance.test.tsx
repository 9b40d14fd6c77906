// The maintenance tabs: their rules as tables, and the tabs rendered against a fake host.
import { MantineProvider } from '@mantine/core';
import { Notifications } from '@mantine/notifications';
import { QueryClientProvider } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it } from 'vitest';

import { createQueryClient } from '../../api/queryClient';
import type { DownloadEvent } from '../../api/updater';
import { useAppStore } from '../../state/appStore';
import { installFakeBridge } from '../../../tests/fakeBridge';
import { formatBackupSize } from './backup/backupSize';
import { BackupTab } from './backup/BackupTab';
import { passwordChangeProblem } from './security/passwordChange';
import { SecurityTab } from './security/SecurityTab';
import { advanceProgress, NO_PROGRESS } from './updates/downloadProgress';

let bridge: ReturnType<typeof installFakeBridge> | undefined;
afterEach(() => {
  cleanup();
  bridge?.uninstall();
  bridge = undefined;
});

const WAIT = { timeout: 10_000 };
const wrap = (node: ReactNode) => (
  <MantineProvider>
    <Notifications />
    <QueryClientProvider client={createQueryClient()}>{node}</QueryClientProvider>
  </MantineProvider>
);

describe('backup size', () => {
  it.each([
    [1536, '1,5 KB'],
    [0, '0,0 KB'],
    [1024, '1,0 KB'],
    [10_291, '10,0 KB'], // 10.0498… rounds down
    [1_048_576, '1024,0 KB'],
  ])('%i bytes are %s', (bytes, text) => expect(formatBackupSize(bytes)).toBe(text));
});

describe('password change checks, in order', () => {
  it.each([
    [['', '', ''], 'Bitte füllen Sie alle Felder aus.'],
    [['alt', 'neuesPasswort', ''], 'Bitte füllen Sie alle Felder aus.'],
    [['alt', 'kurz123', 'kurz1234'], 'Die neuen Passwörter stimmen nicht überein.'],
    [['alt', '1234567', '1234567'], 'Das neue Passwort muss mindestens 8 Zeichen lang sein.'],
    [['alt', '12345678', '12345678'], null],
  ])('%j → %s', ([oldPassword, newPassword, confirmPassword], problem) =>
    expect(passwordChangeProblem({ oldPassword, newPassword, confirmPassword })).toBe(problem),
  );
});

describe('download progress', () => {
  const run = (events: DownloadEvent[]) => events.reduce(advanceProgress, NO_PROGRESS).percent;
  it.each<[string, DownloadEvent[], number]>([
    [
      'a known length',
      [
        { event: 'Started', data: { contentLength: 400 } },
        { event: 'Progress', data: { chunkLength: 101 } },
      ],
      25,
    ],
    [
      'chunks add up',
      [
        { event: 'Started', data: { contentLength: 300 } },
        { event: 'Progress', data: { chunkLength: 100 } },
        { event: 'Progress', data: { chunkLength: 100 } },
      ],
      67,
    ],
    [
      'no length: nothing until the end',
      [
        { event: 'Started', data: { contentLength: null } },
        { event: 'Progress', data: { chunkLength: 5000 } },
      ],
      0,
    ],
    [
      'no length, then finished',
      [{ event: 'Started', data: { contentLength: null } }, { event: 'Progress', data: { chunkLength: 9 } }, { event: 'Finished' }],
      100,
    ],
  ])('%s', (_what, events, percent) => expect(run(events)).toBe(percent));
});

describe('security tab', () => {
  it('switching the lock off disables the minutes select and keeps its value', async () => {
    useAppStore.setState({ autoLockEnabled: true, autoLockMinutes: 10 });
    render(wrap(<SecurityTab />));
    const select = screen.getByLabelText('Sperre nach Inaktivität', { selector: 'input' });
    expect(select).toHaveProperty('disabled', false);
    expect(select).toHaveProperty('value', '10 Minuten');
    fireEvent.click(screen.getByRole('switch', { name: 'Automatische Sperre aktivieren' }));
    expect(useAppStore.getState().autoLockEnabled).toBe(false);
    expect(select).toHaveProperty('disabled', true);
    expect(useAppStore.getState().autoLockMinutes).toBe(10);
  }, 30_000);

  it('a refused check sends nothing; a failed change keeps the input', async () => {
    bridge = installFakeBridge((cmd) => {
      if (cmd === 'change_database_password') throw { type: 'WrongPassword', details: null };
      return null;
    });
    render(wrap(<SecurityTab />));
    fireEvent.click(screen.getByRole('button', { name: 'Passwort ändern' }));
    const field = (label: string) => screen.getByLabelText(new RegExp(`^${label}\\s*\\*?$`), { selector: 'input' });
    const type = (label: string, value: string) => fireEvent.change(field(label), { target: { value } });
    type('Altes Passwort', 'falsch-alt');
    type('Neues Passwort', '1234567');
    type('Neues Passwort bestätigen', '1234567');
    fireEvent.click(screen.getByRole('button', { name: 'Passwort ändern' }));
    await screen.findByText('Das neue Passwort muss mindestens 8 Zeichen lang sein.', undefined, WAIT);
    expect(bridge.calls).toEqual([]);

    type('Neues Passwort', '12345678');
    type('Neues Passwort bestätigen', '12345678');
    fireEvent.click(screen.getByRole('button', { name: 'Passwort ändern' }));
    await screen.findByText('Das Passwort konnte nicht geändert werden.', undefined, WAIT);
    expect(bridge.calls).toEqual([['change_database_password', { oldPassword: 'falsch-alt', newPassword: '12345678' }]]);
    expect(field('Altes Passwort')).toHaveProperty('value', 'falsch-alt');
  }, 30_000);
});

describe('backup tab', () => {
  it('a failed list read shows the error with "Erneut versuchen", never "Keine Backups vorhanden"', async () => {
    let fail = true;
    bridge = installFakeBridge((cmd) => {
      if (cmd !== 'list_backups') return null;
      if (fail) throw { type: 'FileSystem', details: 'denied' };
      return [];
    });
    render(wrap(<BackupTab />));
    await screen.findByText('Dateifehler', undefined, { timeout: 20_000 });
    expect(screen.queryByText('Keine Backups vorhanden')).toBeNull();
    fail = false;
    fireEvent.click(screen.getByRole('button', { name: 'Erneut versuchen' }));
    await screen.findByText('Keine Backups vorhanden', undefined, WAIT);
  }, 30_000);

  it('lists the backups with size and local date, safety copies of a restore marked, in the order given', async () => {
    bridge = installFakeBridge((cmd) =>
      cmd === 'list_backups'
        ? [
            { filename: 'velmoran-backup-b.zip', path: '/b/velmoran-backup-b.zip', size_bytes: 2048, created_at: '2026-03-05T10:00:00' },
            {
              filename: 'velmoran-prerestore-a.zip',
              path: '/b/velmoran-prerestore-a.zip',
              size_bytes: 3072,
              created_at: '2026-03-04T11:00:00',
            },
            { filename: 'velmoran-backup-a.zip', path: '/b/velmoran-backup-a.zip', size_bytes: 1536, created_at: '2026-03-04T10:00:00' },
          ]
        : null,
    );
    render(wrap(<BackupTab />));
    await screen.findByText('velmoran-backup-a.zip', undefined, WAIT);
    const rows = screen.getAllByRole('row').slice(1);
    expect(rows.map((r) => r.querySelector('td')?.textContent)).toEqual([
      'velmoran-backup-b.zip',
      'velmoran-prerestore-a.zipSicherheitskopie',
      'velmoran-backup-a.zip',
    ]);
    expect(screen.getAllByText('Sicherheitskopie')).toHaveLength(1);
    expect(rows[2].textContent).toContain('1,5 KB');
    expect(rows[2].textContent).toContain('04.03.2026');
    // A safety copy is restored like any backup.
    expect(rows.every((r) => r.textContent?.includes('Wiederherstellen'))).toBe(true);
    // Beside them, what restores found about invoice numbers.
    await waitFor(() =>
      expect([...(bridge?.calls ?? [])].sort()).toEqual([
        ['get_restored_invoice_numbers', {}],
        ['list_backups', {}],
      ]),
    );
  }, 30_000);

  it('a restore sends the password it asks for; a refused one keeps the dialog for another try', async () => {
    const refusal = {
      type: 'Validation',
      details: 'Das Passwort öffnet diese Sicherung nicht. Es wurde nichts verändert.',
    };
    bridge = installFakeBridge((cmd, args) => {
      if (cmd === 'list_backups')
        return [
          { filename: 'velmoran-backup-a.zip', path: '/b/velmoran-backup-a.zip', size_bytes: 1536, created_at: '2026-03-04T10:00:00' },
        ];
      if (cmd === 'restore_backup' && (args as { password: string }).password !== 'richtig-2024') throw refusal;
      return cmd === 'restore_backup' ? 'Backup restored successfully. Please unlock the database to continue.' : null;
    });
    render(wrap(<BackupTab />));
    fireEvent.click(await screen.findByRole('button', { name: 'Wiederherstellen' }, WAIT));
    const dialog = await screen.findByRole('dialog', undefined, WAIT);
    const confirm = () => Array.from(dialog.querySelectorAll('button')).find((b) => b.textContent === 'Wiederherstellen')!;
    expect(confirm().disabled).toBe(true); // nothing to send without the password
    const input = screen.getByLabelText('Passwort oder Wiederherstellungscode der Sicherung', { exact: false });
    fireEvent.change(input, { target: { value: 'falsch' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    await screen.findByText(refusal.details, undefined, WAIT);
    expect(screen.getByRole('dialog')).toBeTruthy();
    fireEvent.change(input, { target: { value: 'richtig-2024' } });
    fireEvent.click(confirm());
    await screen.findByText('Backup wiederhergestellt', undefined, WAIT);
    expect(bridge.calls.filter(([cmd]) => cmd === 'restore_backup')).toEqual([
      ['restore_backup', { backupPath: '/b/velmoran-backup-a.zip', password: 'falsch' }],
      ['restore_backup', { backupPath: '/b/velmoran-backup-a.zip', password: 'richtig-2024' }],
    ]);
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull(), WAIT);
  }, 30_000);

  it('a restore with the recovery code sends it as the code too and leads the gate to a new password with it', async () => {
    bridge = installFakeBridge((cmd) => {
      if (cmd === 'list_backups')
        return [
          { filename: 'velmoran-backup-a.zip', path: '/b/velmoran-backup-a.zip', size_bytes: 1536, created_at: '2026-03-04T10:00:00' },
        ];
      return cmd === 'restore_backup' ? 'Backup restored successfully. Please unlock the database to continue.' : null;
    });
    useAppStore.getState().setDatabaseUnlocked(true);
    render(wrap(<BackupTab />));
    fireEvent.click(await screen.findByRole('button', { name: 'Wiederherstellen' }, WAIT));
    const dialog = await screen.findByRole('dialog', undefined, WAIT);
    const input = screen.getByLabelText('Passwort oder Wiederherstellungscode der Sicherung', { exact: false });
    // As read back from paper: lower case, without hyphens.
    fireEvent.change(input, { target: { value: 'hjkl mnpq rstu vw23' } });
    fireEvent.click(Array.from(dialog.querySelectorAll('button')).find((b) => b.textContent === 'Wiederherstellen')!);
    await screen.findByText(/Legen Sie jetzt mit dem Wiederherstellungscode ein neues Passwort fest/, undefined, WAIT);
    expect(bridge.calls.filter(([cmd]) => cmd === 'restore_backup')).toEqual([
      ['restore_backup', { backupPath: '/b/velmoran-backup-a.zip', password: 'hjkl mnpq rstu vw23', recoveryCode: 'HJKL-MNPQ-RSTU-VW23' }],
    ]);
    expect(useAppStore.getState().restoredRecoveryCode).toBe('HJKL-MNPQ-RSTU-VW23');
    expect(useAppStore.getState().isDatabaseUnlocked).toBe(false);
    useAppStore.getState().setRestoredRecoveryCode(null);
  }, 30_000);
});
