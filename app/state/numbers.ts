// The document's number rules, exact where floating point is not. Money is summed and compared in
// integer cents; percentages and averages are rounded on the decimals as written, so 23 of 40 is 58 and
// 4.35 of 10 is 44, where Math.round(4.35 * 10) gives 43; and a typed number never becomes NaN.
//
// A number's decimal digits are taken from its shortest written form (String(4.35) is "4.35"), which is
// what the user typed or the document stores; the arithmetic on them runs in BigInt.

/** A decimal as an integer of digits and a count of places: 4.35 is { digits: 435n, places: 2 }. */
interface Decimal {
  digits: bigint;
  places: number;
}

const decimalText = /^([+-]?)(\d*)(?:\.(\d*))?(?:e([+-]?\d+))?$/i;

/** The exact decimal a finite number is written as; null for NaN and the infinities. */
function decimalOf(value: number): Decimal | null {
  if (!Number.isFinite(value)) return null;
  const match = decimalText.exec(String(value));
  if (!match) return null;
  const [, sign, whole, fraction = "", exponent = "0"] = match;
  let digits = BigInt((whole + fraction).replace(/^0+(?=\d)/, "") || "0");
  let places = fraction.length - Number(exponent);
  if (places < 0) {
    digits *= 10n ** BigInt(-places);
    places = 0;
  }
  return { digits: sign === "-" ? -digits : digits, places };
}

const pow10 = (n: number) => 10n ** BigInt(n);

/** floor(n / d) for d > 0; BigInt division truncates toward zero. */
function floorDiv(n: bigint, d: bigint): bigint {
  const q = n / d;
  return n % d !== 0n && n < 0n ? q - 1n : q;
}

/** n / d rounded to a whole number, halves upward; d > 0. */
function roundHalfUpRatio(n: bigint, d: bigint): bigint {
  return floorDiv(2n * n + d, 2n * d);
}

/** The number an amount in the document stands for: a finite number or the text of one; else null. */
function amountOf(value: unknown): number | null {
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (typeof value === "string" && value.trim() !== "") {
    const n = Number(value);
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

/**
 * An amount in whole cents, rounded half away from zero on its decimals (1.005 is 101 cents).
 * Numbers and the text of a number count; anything else (NaN, blanks, objects, missing) is 0.
 */
export function toCents(value: unknown): number {
  const amount = amountOf(value);
  const decimal = amount === null ? null : decimalOf(amount);
  if (!decimal) return 0;
  const { digits, places } = decimal;
  const scaled = digits * 100n;
  const divisor = pow10(places);
  const magnitude = roundHalfUpRatio(scaled < 0n ? -scaled : scaled, divisor);
  const cents = Number(scaled < 0n ? -magnitude : magnitude);
  return cents === 0 ? 0 : cents; // never -0
}

/** The amount of a number of cents: 1999 is 19.99. */
export function centsToAmount(cents: number): number {
  return Number.isFinite(cents) ? Math.round(cents) / 100 : 0;
}

/** The cents of the sum of the amounts, each read as toCents reads it. */
export function sumCents(values: readonly unknown[]): number {
  return values.reduce<number>((sum, value) => sum + toCents(value), 0);
}

/** Whether `spent` goes past `budget`, compared in cents: 0.1 + 0.2 spent is not over a 0.3 budget. */
export function isOverBudget(spentCents: number, budgetCents: number): boolean {
  return Math.round(spentCents) > Math.round(budgetCents);
}

/**
 * `part` as a whole percentage of `whole`, rounded half up on the decimals as written: 23 of 40 is 58,
 * 14.5 of 100 is 15, 1 of 8 is 13. 0 when `whole` is not above 0 or either is not a finite number.
 */
export function exactPercent(part: number, whole: number): number {
  const p = typeof part === "number" ? decimalOf(part) : null;
  const w = typeof whole === "number" ? decimalOf(whole) : null;
  if (!p || !w || w.digits <= 0n) return 0;
  // (p.digits / 10^p.places) * 100 / (w.digits / 10^w.places)
  const n = p.digits * 100n * pow10(w.places);
  const d = w.digits * pow10(p.places);
  const percent = Number(roundHalfUpRatio(n, d));
  return percent === 0 ? 0 : percent;
}

/**
 * The mean of the percentages part ÷ whole × 100 of the pairs, each taken unrounded and weighing the
 * same whatever its whole, rounded half up exactly: 18 of 20 and 7 of 10 average 80, 1 of 3 and 1 of 6
 * average 25. A pair whose whole is not above 0, or with a number that is not finite, counts as 0 %
 * (as exactPercent gives it); 0 for no pairs.
 */
export function exactMeanPercent(pairs: ReadonlyArray<readonly [number, number]>): number {
  if (pairs.length === 0) return 0;
  // The sum of the fractions over a common denominator.
  let n = 0n;
  let d = 1n;
  for (const [part, whole] of pairs) {
    const p = typeof part === "number" ? decimalOf(part) : null;
    const w = typeof whole === "number" ? decimalOf(whole) : null;
    if (!p || !w || w.digits <= 0n) continue;
    const pn = p.digits * 100n * pow10(w.places);
    const pd = w.digits * pow10(p.places);
    n = n * pd + pn * d;
    d = d * pd;
  }
  const mean = Number(roundHalfUpRatio(n, d * BigInt(pairs.length)));
  return mean === 0 ? 0 : mean;
}

/** The mean of the amounts as a whole number, rounded half up exactly; 0 for none. */
export function exactAverage(values: readonly unknown[]): number {
  if (values.length === 0) return 0;
  // The sum is kept as one decimal with as many places as the longest amount, so nothing is lost.
  let total: Decimal = { digits: 0n, places: 0 };
  for (const value of values) {
    const amount = amountOf(value);
    const decimal = amount === null ? null : decimalOf(amount);
    if (!decimal) continue;
    const places = Math.max(total.places, decimal.places);
    total = {
      digits: total.digits * pow10(places - total.places) + decimal.digits * pow10(places - decimal.places),
      places,
    };
  }
  const mean = Number(roundHalfUpRatio(total.digits, BigInt(values.length) * pow10(total.places)));
  return mean === 0 ? 0 : mean;
}

const typedDecimal = /^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i;

/**
 * The number a typed decimal field holds. An emptied field, a half-typed one ("-", ".", "1e") or any text
 * that is not a number reads 0, so that the document never holds NaN; "1." reads 1 and ".5" reads 0.5.
 */
export function readNumber(text: string): number {
  const trimmed = typeof text === "string" ? text.trim() : "";
  if (!typedDecimal.test(trimmed)) return 0;
  const n = Number(trimmed);
  return Number.isFinite(n) && n !== 0 ? n : 0;
}
