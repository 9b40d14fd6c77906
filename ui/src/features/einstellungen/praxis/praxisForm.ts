// The practice form: its starting values, the values of stored settings, the
// record it sends, and the bounds its number fields are brought back to.
import type { PraxisStammdaten, UpdatePraxisStammdaten } from '../../../api/types';

/** A number field's value: the typed number, or the empty text once cleared. */
export type NumberValue = number | string;

export type PraxisValues = {
  [K in keyof UpdatePraxisStammdaten]-?: UpdatePraxisStammdaten[K] extends number ? NumberValue : string;
};

export const PRAXIS_START: PraxisValues = {
  praxisname: '',
  inhaber: '',
  titel: '',
  strasse: '',
  plz: '',
  ort: '',
  telefon: '',
  email: '',
  steuernummer: '',
  bankName: '',
  bankIban: '',
  bankBic: '',
  defaultSteigerungsfaktor: 2.3,
  zahlungsfristTage: 14,
  mahnfristTage: 14,
  mahngebuehr1: 0,
  mahngebuehr2: 5,
  mahngebuehr3: 10,
  arbeitszeitStart: '08:00',
  arbeitszeitEnde: '18:00',
};

export function praxisValues(p: PraxisStammdaten | null | undefined): PraxisValues {
  if (!p) return PRAXIS_START;
  const s = PRAXIS_START;
  return {
    praxisname: p.praxisname,
    inhaber: p.inhaber,
    titel: p.titel ?? '',
    strasse: p.strasse,
    plz: p.plz,
    ort: p.ort,
    telefon: p.telefon ?? '',
    email: p.email ?? '',
    steuernummer: p.steuernummer ?? '',
    bankName: p.bankName ?? '',
    bankIban: p.bankIban ?? '',
    bankBic: p.bankBic ?? '',
    defaultSteigerungsfaktor: p.defaultSteigerungsfaktor,
    zahlungsfristTage: p.zahlungsfristTage ?? s.zahlungsfristTage,
    mahnfristTage: p.mahnfristTage ?? s.mahnfristTage,
    mahngebuehr1: p.mahngebuehr1 ?? s.mahngebuehr1,
    mahngebuehr2: p.mahngebuehr2 ?? s.mahngebuehr2,
    mahngebuehr3: p.mahngebuehr3 ?? s.mahngebuehr3,
    arbeitszeitStart: p.arbeitszeitStart ?? s.arbeitszeitStart,
    arbeitszeitEnde: p.arbeitszeitEnde ?? s.arbeitszeitEnde,
  };
}

/**
 * All twenty values as entered. A cleared number field goes out as the empty
 * text: the back end refuses it and its message is shown.
 */
export const toUpdatePraxis = (v: PraxisValues) => ({ ...v }) as unknown as UpdatePraxisStammdaten;

export interface Bounds {
  min: number;
  max?: number;
}

export const PRAXIS_BOUNDS = {
  defaultSteigerungsfaktor: { min: 1, max: 3.5 },
  zahlungsfristTage: { min: 1, max: 90 },
  mahnfristTage: { min: 1, max: 90 },
  mahngebuehr1: { min: 0 },
  mahngebuehr2: { min: 0 },
  mahngebuehr3: { min: 0 },
} satisfies Record<string, Bounds>;

/** An entry outside its range as the nearest bound; an empty field stays empty. */
export function clampToBounds(value: NumberValue, { min, max }: Bounds): NumberValue {
  if (value === '' || typeof value === 'string' && Number.isNaN(Number(value))) return value;
  const n = Number(value);
  if (n < min) return min;
  if (max !== undefined && n > max) return max;
  return n;
}
