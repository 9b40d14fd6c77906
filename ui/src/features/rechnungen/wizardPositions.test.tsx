// The wizard's positions and its last step: a factor that cannot be read is named at its
// field and holds "Weiter", as a single fee other than the code's GOÄ fee does, and the
// draft is dated on the day it is issued instead of by a field.
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import { todayIso } from '../../lib/format';
import { installFakeBridge } from '../../../tests/fakeBridge';
import { renderRoute } from '../../../tests/renderRoute';
import { RechnungNeuPage } from './RechnungNeuPage';

const ANSWERS: Record<string, unknown> = {
  get_patients: [{ id: 1, name: 'Anna Berg', geburtsdatum: '1980-04-01', steigerungsfaktor: 2.3 }],
  get_unbilled_sitzungen: [
    {
      id: 7,
      terminId: 7,
      therapieId: 1,
      patientId: 1,
      patientName: 'Anna Berg',
      datum: '2026-01-06',
      uhrzeit: '10:00',
      goaCode: '870',
      dokumentation: null,
      istAbgerechnet: false,
    },
  ],
  get_goa_tarife: [{ id: 1, code: '870', beschreibung: 'Einzeltherapie', punktzahl: 750, gueltigAb: '2013-01-01', gueltigBis: null }],
  calculate_sitzung_betrag: 43.72,
  create_rechnung: 5,
  create_rechnungs_position: 9,
};

let bridge: ReturnType<typeof installFakeBridge> | undefined;
afterEach(() => {
  cleanup();
  bridge?.uninstall();
});

function show(step: number, edits = '') {
  bridge = installFakeBridge((cmd) => ANSWERS[cmd] ?? []);
  renderRoute('/rechnungen/neu', <RechnungNeuPage />, `/rechnungen/neu?patientId=1&sitzungen=7&schritt=${step}${edits}`);
}
const table = () => screen.getByTestId('positions-table');
const weiter = () => screen.getByRole('button', { name: 'Weiter' });
// Typed into the focused field, as a user types.
const type = async (label: string, text: string) => {
  const field = within(table()).getByLabelText(label);
  await act(async () => field.focus());
  fireEvent.change(field, { target: { value: text } });
};

describe('the wizard positions', () => {
  it.each([
    ['an emptied factor', 'Faktor', '', 'Bitte eine Zahl eingeben'],
    ['a factor that is no number', 'Faktor', 'abc', 'Bitte eine Zahl eingeben'],
    ['a factor below the simple rate', 'Faktor', '0,5', 'Der Steigerungsfaktor muss zwischen 1,0 und 3,5 liegen.'],
    ['a factor with a third decimal', 'Faktor', '2,345', 'Der Steigerungsfaktor darf höchstens zwei Nachkommastellen haben.'],
    ['a single fee typed over the GOÄ fee', 'Einzelbetrag', '50', 'Der Einzelbetrag ist die GOÄ-Gebühr der Ziffer 870: 43,72 €.'],
  ])('%s is named at its field and "Weiter" waits', async (_, label, text, message) => {
    show(3);
    expect(within(await screen.findByTestId('positions-total')).getByText('100,55 €')).toBeTruthy();
    expect(weiter().hasAttribute('disabled')).toBe(false);
    await type(label, text);
    expect(await within(table()).findByText(message)).toBeTruthy();
    expect(weiter().hasAttribute('disabled')).toBe(true);
    // A readable entry that stands clears it again.
    await type(label, label === 'Faktor' ? '1,8' : '43,72');
    await waitFor(() => expect(weiter().hasAttribute('disabled')).toBe(false));
    expect(within(table()).queryByText(message)).toBeNull();
  });

  it('a line kept in the address at a fee its code no longer has is named and takes the current fee in one step', async () => {
    show(3, '&einzelbetrag.7=42.08');
    await screen.findByTestId('positions-table');
    const message = 'Der Einzelbetrag ist die GOÄ-Gebühr der Ziffer 870: 43,72 €.';
    expect(await within(table()).findByText(message)).toBeTruthy();
    expect(weiter().hasAttribute('disabled')).toBe(true);
    fireEvent.click(within(table()).getByRole('button', { name: 'Aktuelle Gebühr übernehmen' }));
    await waitFor(() => expect(weiter().hasAttribute('disabled')).toBe(false));
    expect(within(table()).queryByText(message)).toBeNull();
    expect(within(screen.getByTestId('positions-total')).getByText('100,55 €')).toBeTruthy();
  });

  it('the last step says the invoice is dated when issued, and the draft is created with today', async () => {
    show(4);
    expect(await screen.findByText('Tag der Ausstellung')).toBeTruthy();
    expect(screen.getByText('Eine Rechnung wird mit dem Tag datiert, an dem sie ausgestellt wird.')).toBeTruthy();
    expect(screen.queryByLabelText(/Rechnungsdatum/)).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Entwurf erstellen' }));
    await waitFor(() => expect(bridge?.commands()).toContain('create_rechnungs_position'));
    expect(bridge?.calls.find(([cmd]) => cmd === 'create_rechnung')?.[1]).toEqual({
      rechnung: { patientId: 1, rechnungsdatum: todayIso() },
    });
  });
});
