// The practice form: its starting values, the values of stored settings, the
// checks of what was typed, and the record it sends.
import type { PraxisStammdaten, UpdatePraxisStammdaten } from '../../../api/types';
import {
  faktorDecimals,
  FIELD_MESSAGES,
  parseAmount,
  parseNumber,
  parseTime,
  required,
  validAmount,
  validNumber,
  validTime,
} from '../../../lib/fieldRules';
import { checkFields, type FieldErrors } from '../../../lib/form';
import { z } from '../../../lib/zod';
import { overlongTexts } from '../../../lib/textLimits';

/** Every field as typed: numbers and amounts too, so that a wrong entry stays to be mended. */
export type PraxisValues = { [K in keyof UpdatePraxisStammdaten]-?: string };

const de = (n: number) => String(n).replace('.', ',');
const euros = (n: number) => n.toFixed(2).replace('.', ',');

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
  defaultSteigerungsfaktor: '2,3',
  zahlungsfristTage: '14',
  mahnfristTage: '14',
  mahngebuehr1: '0,00',
  mahngebuehr2: '5,00',
  mahngebuehr3: '10,00',
  arbeitszeitStart: '08:00',
  arbeitszeitEnde: '18:00',
};

export function praxisValues(p: PraxisStammdaten | null | undefined): PraxisValues {
  if (!p) return PRAXIS_START;
  const s = PRAXIS_START;
  const num = (v: number | null | undefined, start: string, show: (n: number) => string) =>
    v === null || v === undefined ? start : show(v);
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
    defaultSteigerungsfaktor: num(p.defaultSteigerungsfaktor, s.defaultSteigerungsfaktor, de),
    zahlungsfristTage: num(p.zahlungsfristTage, s.zahlungsfristTage, String),
    mahnfristTage: num(p.mahnfristTage, s.mahnfristTage, String),
    mahngebuehr1: num(p.mahngebuehr1, s.mahngebuehr1, euros),
    mahngebuehr2: num(p.mahngebuehr2, s.mahngebuehr2, euros),
    mahngebuehr3: num(p.mahngebuehr3, s.mahngebuehr3, euros),
    arbeitszeitStart: p.arbeitszeitStart ?? s.arbeitszeitStart,
    arbeitszeitEnde: p.arbeitszeitEnde ?? s.arbeitszeitEnde,
  };
}

const days = [required(), validNumber({ min: 1, max: 90, whole: true })];
const fee = [required(), validAmount];
const email = (t: string) => (t.trim() === '' || z.email().safeParse(t.trim()).success ? undefined : FIELD_MESSAGES.email);
const endAfterStart = (v: PraxisValues) => (t: string) => {
  const start = parseTime(v.arbeitszeitStart);
  const end = parseTime(t);
  return start && end && end <= start ? 'Das Ende muss nach dem Beginn liegen' : undefined;
};

/** Each field's message (a field's own rule before its length); the practice data is sent only when there is none. */
export const praxisProblems = (v: PraxisValues): FieldErrors<PraxisValues> => ({
  ...overlongTexts('UpdatePraxisStammdaten', v),
  ...checkFields(v, {
    praxisname: [required()],
    inhaber: [required()],
    strasse: [required()],
    plz: [required()],
    ort: [required()],
    email: [email],
    defaultSteigerungsfaktor: [required(), validNumber({ min: 1, max: 3.5 }), faktorDecimals],
    zahlungsfristTage: days,
    mahnfristTage: days,
    mahngebuehr1: fee,
    mahngebuehr2: fee,
    mahngebuehr3: fee,
    arbeitszeitStart: [required(), validTime],
    arbeitszeitEnde: [required(), validTime, endAfterStart(v)],
  }),
});

/** The twenty values of a form without problems; empty optional texts go out as empty texts. */
export function toUpdatePraxis(v: PraxisValues): UpdatePraxisStammdaten {
  return {
    ...v,
    defaultSteigerungsfaktor: parseNumber(v.defaultSteigerungsfaktor)!,
    zahlungsfristTage: parseNumber(v.zahlungsfristTage)!,
    mahnfristTage: parseNumber(v.mahnfristTage)!,
    mahngebuehr1: parseAmount(v.mahngebuehr1)!,
    mahngebuehr2: parseAmount(v.mahngebuehr2)!,
    mahngebuehr3: parseAmount(v.mahngebuehr3)!,
    arbeitszeitStart: parseTime(v.arbeitszeitStart)!,
    arbeitszeitEnde: parseTime(v.arbeitszeitEnde)!,
  };
}

// Words by which a refusal of the back end names a field.
export const PRAXIS_REFUSAL_WORDS: Partial<Record<keyof PraxisValues, RegExp>> = {
  praxisname: /praxisname/i,
  inhaber: /inhaber/i,
  email: /e-?mail/i,
  bankIban: /iban/i,
  bankBic: /\bbic\b/i,
  defaultSteigerungsfaktor: /steigerungsfaktor|faktor/i,
  zahlungsfristTage: /zahlungsfrist/i,
  mahnfristTage: /mahnfrist/i,
  mahngebuehr1: /(geb(ü|ue)hr|mahnstufe|mahnung)\D*1|1\. ?mahnung|mahngebuehr_?1/i,
  mahngebuehr2: /(geb(ü|ue)hr|mahnstufe|mahnung)\D*2|2\. ?mahnung|mahngebuehr_?2/i,
  mahngebuehr3: /(geb(ü|ue)hr|mahnstufe|mahnung)\D*3|3\. ?mahnung|mahngebuehr_?3/i,
  arbeitszeitStart: /arbeitszeit.?(start|beginn)/i,
  arbeitszeitEnde: /arbeitszeit.?ende/i,
};
