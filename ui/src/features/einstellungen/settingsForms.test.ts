// The practice form's values, checks and record, and the tariff dialog's values and fee.
import { describe, expect, it } from 'vitest';

import type { GoaTarif, PraxisStammdaten } from '../../api/types';
import { einfachCents, tarifProblems, tarifValues, toNewTarif } from './goa/goaForm';
import { refusalAtField } from '../../lib/form';
import { PRAXIS_REFUSAL_WORDS, PRAXIS_START, praxisProblems, praxisValues, toUpdatePraxis, type PraxisValues } from './praxis/praxisForm';

describe('practice form', () => {
  // Nothing typed is replaced: a wrong entry keeps its text and is named, before anything is sent.
  it.each<[keyof PraxisValues, string, string | undefined]>([
    ['defaultSteigerungsfaktor', '4', 'Höchstens 3,5'],
    ['defaultSteigerungsfaktor', '0,5', 'Mindestens 1'],
    ['defaultSteigerungsfaktor', '2,35', undefined],
    ['defaultSteigerungsfaktor', '2,345', 'Der Steigerungsfaktor darf höchstens zwei Nachkommastellen haben.'],
    ['zahlungsfristTage', '', 'Bitte ausfüllen'],
    ['zahlungsfristTage', 'vierzehn', 'Bitte eine Zahl eingeben'],
    ['zahlungsfristTage', '0', 'Mindestens 1'],
    ['mahnfristTage', '91', 'Höchstens 90'],
    ['mahnfristTage', '14,5', 'Bitte eine ganze Zahl eingeben'],
    ['mahngebuehr1', '', 'Bitte ausfüllen'],
    ['mahngebuehr1', '-1', 'Bitte einen Betrag in Euro eingeben (z.B. 12,50)'],
    ['mahngebuehr2', '5,255', 'Bitte einen Betrag in Euro eingeben (z.B. 12,50)'],
    ['mahngebuehr3', '1.000,50', undefined],
    ['praxisname', ' ', 'Bitte ausfüllen'],
    ['email', 'praxis-at-beispiel', 'Ungültige E-Mail-Adresse'],
    ['arbeitszeitStart', '25:99', 'Ungültige Uhrzeit (HH:MM)'],
    ['arbeitszeitEnde', '07:00', 'Das Ende muss nach dem Beginn liegen'],
  ])('%s typed as %o: %o', (key, typed, message) => {
    const values = { ...PRAXIS_START, praxisname: 'P', inhaber: 'I', strasse: 'S', plz: '1', ort: 'O', [key]: typed };
    expect(praxisProblems(values)[key]).toBe(message);
  });

  it('sends numbers and amounts read from German text', () => {
    const values = { ...PRAXIS_START, defaultSteigerungsfaktor: '2,5', mahngebuehr3: '1.000,50', arbeitszeitStart: '7:30' };
    expect(toUpdatePraxis(values)).toMatchObject({
      defaultSteigerungsfaktor: 2.5,
      zahlungsfristTage: 14,
      mahngebuehr2: 5,
      mahngebuehr3: 1000.5,
      arbeitszeitStart: '07:30',
    });
  });

  it('shows a Validation refusal at the field it names, other failures nowhere', () => {
    const refusal = { type: 'Validation', details: 'Die Mahngebühr der 2. Mahnung darf nicht negativ sein' };
    expect(refusalAtField<PraxisValues>(refusal, PRAXIS_REFUSAL_WORDS)).toEqual({ mahngebuehr2: refusal.details });
    expect(refusalAtField<PraxisValues>({ type: 'Validation', details: 'Zahlungsfrist fehlt' }, PRAXIS_REFUSAL_WORDS)).toEqual({
      zahlungsfristTage: 'Zahlungsfrist fehlt',
    });
    expect(refusalAtField<PraxisValues>({ type: 'Internal', details: 'Zahlungsfrist' }, PRAXIS_REFUSAL_WORDS)).toBeUndefined();
  });

  it('starts from the defaults and takes stored values, absent ones as their start', () => {
    expect(praxisValues(null)).toEqual(PRAXIS_START);
    const stored = {
      id: 1,
      ...PRAXIS_START,
      mahngebuehr1: 0,
      mahngebuehr2: 5,
      mahngebuehr3: 10,
      mahnfristTage: 14,
      praxisname: 'Praxis Sonnenweg',
      titel: null,
      bankIban: 'DE02',
      defaultSteigerungsfaktor: 1.8,
      zahlungsfristTage: undefined,
      arbeitszeitEnde: undefined,
    } as unknown as PraxisStammdaten;
    const v = praxisValues(stored);
    expect(v).toMatchObject({ praxisname: 'Praxis Sonnenweg', titel: '', bankIban: 'DE02', defaultSteigerungsfaktor: '1,8' });
    expect(v).toMatchObject({ zahlungsfristTage: '14', arbeitszeitEnde: '18:00' });
    // All twenty go out, empty optional texts as empty texts.
    const sent = toUpdatePraxis(v);
    expect(Object.keys(sent)).toHaveLength(20);
    expect(sent.titel).toBe('');
  });
});

describe('tariff dialog', () => {
  it.each([
    [1500, 8743],
    [1521, 8865], // the session fee of the same tariff, not 88,66 €
    [750, 4372],
    [0, 0],
  ])('%i points are %i cents at the simple rate', (points, cents) => {
    expect(einfachCents(points)).toBe(cents);
  });

  it('starts empty on the day it was opened and sends an absent end', () => {
    const v = tarifValues(null, new Date(2025, 5, 1, 0, 15));
    expect(v).toEqual({ code: '', beschreibung: '', punktzahl: 0, gueltigAb: '2025-06-01', gueltigBis: '' });
    expect(toNewTarif(v)).toEqual({ code: '', beschreibung: '', punktzahl: 0, gueltigAb: '2025-06-01' });
    const seeded: GoaTarif = { id: 3, code: '870', beschreibung: 'E', punktzahl: 750, gueltigAb: '2013-01-01', gueltigBis: null };
    expect(tarifProblems({ ...v, punktzahl: 'zwei', gueltigAb: '31.02.2026' })).toMatchObject({
      code: 'Bitte ausfüllen',
      punktzahl: 'Bitte eine Zahl eingeben',
      gueltigAb: 'Ungültiges Datum',
    });
    expect(toNewTarif(tarifValues(seeded))).toEqual({ code: '870', beschreibung: 'E', punktzahl: 750, gueltigAb: '2013-01-01' });
  });
});
