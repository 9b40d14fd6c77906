// A save's answer comes only once the re-read it caused is in: an editor opened
// meanwhile, and what was typed in it, outlive that answer.
import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import type { Patient } from '../src/api/types';
import { PatientDetailPage } from '../src/features/patienten/PatientDetailPage';
import { installFakeBridge } from './fakeBridge';
import { renderRoute } from './renderRoute';

const WAIT = { timeout: 10_000 };

let bridge: ReturnType<typeof installFakeBridge>;
afterEach(() => {
  cleanup();
  bridge?.uninstall();
});

describe('in-place edit across the re-read of its record', { timeout: 30_000 }, () => {
  it('keeps the address editor open with its text when the phone save is answered after it opened', async () => {
    let stored: Patient = {
      id: 7,
      name: 'Clara Neumann',
      geburtsdatum: '1990-03-12',
      telefon: null,
      email: null,
      strasse: 'Ringstraße 7',
      plz: '89073',
      ort: 'Ulm',
      steigerungsfaktor: 2.3,
    };
    // The re-read after the save waits until the test lets it through.
    let holdRead: Promise<void> | null = null;
    let release = () => {};
    bridge = installFakeBridge(async (cmd, args) => {
      if (cmd === 'update_patient') {
        const { patient } = args as { patient: Partial<Patient> };
        stored = { ...stored, telefon: null, email: null, ...patient };
        holdRead = new Promise((r) => (release = r));
        return null;
      }
      if (cmd === 'get_patient') {
        if (holdRead) await holdRead;
        return stored;
      }
      return [];
    });
    renderRoute('/patienten/:id', <PatientDetailPage />, '/patienten/7');

    fireEvent.click(await screen.findByRole('button', { name: 'Telefon bearbeiten' }, WAIT));
    fireEvent.change(screen.getByLabelText('Telefon'), { target: { value: '07 31 55' } });
    fireEvent.click(screen.getByRole('button', { name: 'Speichern' }));
    await waitFor(() => expect(bridge.commands().filter((c) => c === 'get_patient')).toHaveLength(2), WAIT);

    fireEvent.click(screen.getByRole('button', { name: 'Adresse bearbeiten' }));
    fireEvent.change(screen.getByLabelText('Ort'), { target: { value: 'Neu-Ulm' } });
    await act(async () => release());

    expect(await screen.findByText('07 31 55', undefined, WAIT)).toBeTruthy();
    expect((screen.getByLabelText('Ort') as HTMLInputElement).value).toBe('Neu-Ulm');
    expect((screen.getByLabelText('Straße') as HTMLInputElement).value).toBe('Ringstraße 7');
  });
});
