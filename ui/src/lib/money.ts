// Money in whole cents: every amount is rounded once, half away from zero, from
// the decimal it is written as, and totals are sums of cents. The back end and
// the printed documents round the same way, so screen and paper agree.

/** The GOÄ point value in euros (5.82873 cent per point). */
export const GOA_PUNKTWERT = 0.0582873;
/** The point value in millionths of a cent, for exact products. */
const PUNKTWERT_MICRO_CENT = 5_828_730n;

interface Decimal {
  digits: bigint;
  exponent: number;
}

// The decimal a finite number prints as (JavaScript prints the shortest form).
function decimalOf(value: number): Decimal | undefined {
  if (!Number.isFinite(value)) return undefined;
  const m = /^(-?)(\d+)(?:\.(\d+))?(?:e([+-]\d+))?$/.exec(String(value));
  if (!m) return undefined;
  const [, sign, whole, fraction = '', exp = '0'] = m;
  const digits = BigInt(sign + whole + fraction);
  return { digits, exponent: Number(exp) - fraction.length };
}

// digits × 10^exponent rounded half away from zero to an integer.
function roundScaled(digits: bigint, exponent: number): bigint {
  if (exponent >= 0) return digits * 10n ** BigInt(exponent);
  const divisor = 10n ** BigInt(-exponent);
  const negative = digits < 0n;
  const magnitude = negative ? -digits : digits;
  let q = magnitude / divisor;
  if ((magnitude % divisor) * 2n >= divisor) q += 1n;
  return negative ? -q : q;
}

/**
 * Whether a factor has at most two decimals as it is written (2,3 and 2,35; not 2,345):
 * a factor is typed, stored, priced and printed with two, as the back end requires.
 */
export function twoDecimals(value: number): boolean {
  const d = decimalOf(value);
  return !!d && d.exponent >= -2;
}

/** Whole cents of an amount in euros; NaN for a value that is not finite. */
export function toCents(euros: number): number {
  const d = decimalOf(euros);
  if (!d) return Number.NaN;
  return Number(roundScaled(d.digits, d.exponent + 2));
}

export function fromCents(cents: number): number {
  return cents / 100;
}

/** The amount rounded to whole cents, in euros. */
export function roundEuro(euros: number): number {
  return fromCents(toCents(euros));
}

/** The fee of `punktzahl` points at `faktor`: the exact product, rounded to cents once. */
export function goaFeeCents(punktzahl: number, faktor = 1): number {
  const d = decimalOf(faktor);
  if (!d || !Number.isInteger(punktzahl)) return Number.NaN;
  return Number(roundScaled(BigInt(punktzahl) * PUNKTWERT_MICRO_CENT * d.digits, d.exponent - 6));
}

/** The fee of `punktzahl` points at `faktor` in euros, whole cents. */
export function goaFee(punktzahl: number, faktor = 1): number {
  return fromCents(goaFeeCents(punktzahl, faktor));
}

/**
 * The points whose simple fee is exactly `einzelbetrag`, if there are such: one point is
 * worth more than a cent, so a fee in cents is the simple rate of at most one number of points.
 */
export function goaPunkte(einzelbetrag: number): number | undefined {
  const cents = toCents(einzelbetrag);
  if (!Number.isFinite(cents) || cents <= 0) return undefined;
  const punkte = Math.round(cents / (GOA_PUNKTWERT * 100));
  return goaFeeCents(punkte, 1) === cents ? punkte : undefined;
}

/** The sum of amounts in euros, each taken in whole cents. */
export function sumEuro(amounts: readonly number[]): number {
  return fromCents(amounts.reduce((sum, a) => sum + toCents(a), 0));
}
