// The practice form's values, record and clamping, and the tariff dialog's values and fee.
import { describe, expect, it } from 'vitest';

import type { GoaTarif, PraxisStammdaten } from '../../api/types';
import { einfachCents, tarifValues, toNewTarif } from './goa/goaForm';
import { clampToBounds, PRAXIS_BOUNDS, PRAXIS_START, praxisValues, toUpdatePraxis } from './praxis/praxisForm';

describe('practice form', () => {
  it.each<[keyof typeof PRAXIS_BOUNDS, number | string, number | string]>([
    ['defaultSteigerungsfaktor', 4, 3.5],
    ['defaultSteigerungsfaktor', 0.5, 1],
    ['defaultSteigerungsfaktor', 2.35, 2.35],
    ['zahlungsfristTage', 0, 1],
    ['mahnfristTage', 91, 90],
    ['mahngebuehr1', -1, 0],
    ['mahngebuehr3', 1000, 1000],
    ['zahlungsfristTage', '', ''],
  ])('%s %o becomes %o when left', (key, typed, want) => {
    expect(clampToBounds(typed, PRAXIS_BOUNDS[key])).toBe(want);
  });

  it('starts from the defaults and takes stored values, absent ones as their start', () => {
    expect(praxisValues(null)).toEqual(PRAXIS_START);
    const stored = {
      id: 1,
      ...PRAXIS_START,
      praxisname: 'Praxis Sonnenweg',
      titel: null,
      bankIban: 'DE02',
      defaultSteigerungsfaktor: 1.8,
      zahlungsfristTage: undefined,
      arbeitszeitEnde: undefined,
    } as unknown as PraxisStammdaten;
    const v = praxisValues(stored);
    expect(v).toMatchObject({ praxisname: 'Praxis Sonnenweg', titel: '', bankIban: 'DE02', defaultSteigerungsfaktor: 1.8 });
    expect(v).toMatchObject({ zahlungsfristTage: 14, arbeitszeitEnde: '18:00' });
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
    expect(toNewTarif(tarifValues(seeded))).toEqual({ code: '870', beschreibung: 'E', punktzahl: 750, gueltigAb: '2013-01-01' });
  });
});
