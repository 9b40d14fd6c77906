// The wizard's patient step with many patients: one page of cards at a time,
// search over all of them, keyboard choice, and the chosen patient kept in sight.
import { cleanup, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import { installFakeBridge } from '../../../tests/fakeBridge';
import { renderRoute } from '../../../tests/renderRoute';
import { RechnungNeuPage } from './RechnungNeuPage';

const PATIENTS = Array.from({ length: 120 }, (_, i) => ({
  id: i + 1,
  name: `Person ${String(i + 1).padStart(3, '0')}`,
  geburtsdatum: '1980-01-01',
  steigerungsfaktor: 2.3,
}));

let bridge: ReturnType<typeof installFakeBridge> | undefined;
afterEach(() => {
  cleanup();
  bridge?.uninstall();
});

function show(address: string) {
  bridge = installFakeBridge((cmd) => (cmd === 'get_patients' ? PATIENTS : []));
  renderRoute('/rechnungen/neu', <RechnungNeuPage />, address);
}
const cards = () => screen.getAllByTestId('wizard-patient');
const chosen = () => cards().filter((c) => within(c).queryByText('Ausgewählt'));

describe('the wizard patient step', { timeout: 60_000 }, () => {
  it('draws one page, searches every patient, and chooses with the keyboard', async () => {
    show('/rechnungen/neu');
    expect(await screen.findByText('Person 001')).toBeTruthy();
    expect(cards()).toHaveLength(50);
    expect(screen.getByText('1–50 von 120')).toBeTruthy();

    // A patient beyond the first page is found by the search.
    fireEvent.change(screen.getByPlaceholderText('Patient suchen...'), { target: { value: 'son 11' } });
    expect(cards().map((c) => within(c).getByText(/Person/).textContent)).toEqual(
      Array.from({ length: 10 }, (_, i) => `Person ${110 + i}`),
    );
    expect(screen.queryByTestId('paged-list')).toBeNull();

    const card = cards()[3];
    expect(card.tabIndex).toBe(0);
    fireEvent.keyDown(card, { key: 'Enter' });
    expect(within(card).getByText('Ausgewählt')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Weiter' }).hasAttribute('disabled')).toBe(false);
    fireEvent.keyDown(cards()[4], { key: ' ' });
    expect(chosen().map((c) => within(c).getByText(/Person/).textContent)).toEqual(['Person 114']);
  });

  it('opens on the page of the patient named in the address', async () => {
    show('/rechnungen/neu?patientId=107');
    expect(await screen.findByText('Person 107')).toBeTruthy();
    expect(screen.getByText('101–120 von 120')).toBeTruthy();
    expect(await screen.findByText('Ausgewählt')).toBeTruthy();
    expect(chosen().map((c) => within(c).getByText(/Person/).textContent)).toEqual(['Person 107']);
  });
});
