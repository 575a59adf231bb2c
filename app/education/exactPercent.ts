// Percentages of typed numbers, computed exactly. A number typed as 4.35 is held by the page as the
// nearest binary fraction, and 4.35 / 10 * 100 comes out as 43.49999…, which rounds the wrong way.
// Here every number is read back as the decimal it was typed as (its shortest text form) and the
// arithmetic is done on whole numbers, so halves are found exactly and rounded upward.

interface Fraction {
  numerator: bigint;
  denominator: bigint;
}

/** The decimal a finite number was written as, as a fraction with a power-of-ten denominator. */
function decimalFraction(value: number): Fraction {
  const match = /^(-?)(\d+)(?:\.(\d+))?(?:e([+-]\d+))?$/.exec(String(value));
  if (!match) return { numerator: 0n, denominator: 1n };
  const [, sign, whole, fraction = "", exponentText = "0"] = match;
  const exponent = Number(exponentText) - fraction.length;
  let numerator = BigInt(whole + fraction) * (sign === "-" ? -1n : 1n);
  let denominator = 1n;
  if (exponent >= 0) numerator *= 10n ** BigInt(exponent);
  else denominator = 10n ** BigInt(-exponent);
  return { numerator, denominator };
}

/** Division rounded down (toward minus infinity); BigInt division rounds toward zero. */
function floorDivide(a: bigint, b: bigint): bigint {
  const q = a / b;
  return (a % b !== 0n && (a < 0n) !== (b < 0n)) ? q - 1n : q;
}

/** A fraction to the nearest whole number, halves upward. */
function roundHalfUp({ numerator, denominator }: Fraction): number {
  const [n, d] = denominator < 0n ? [-numerator, -denominator] : [numerator, denominator];
  return Number(floorDivide(2n * n + d, 2n * d));
}

/** part ÷ whole × 100 as a fraction; `whole` must not be 0. */
function percentFraction(part: number, whole: number): Fraction {
  const p = decimalFraction(part);
  const w = decimalFraction(whole);
  return { numerator: 100n * p.numerator * w.denominator, denominator: p.denominator * w.numerator };
}

/** part ÷ whole × 100, to the nearest whole number, halves upward; 0 when `whole` is 0. */
export function exactPercentOf(part: number, whole: number): number {
  if (!Number.isFinite(part) || !Number.isFinite(whole) || whole === 0) return 0;
  return roundHalfUp(percentFraction(part, whole));
}

/**
 * The mean of the exact percentages of [part, whole] pairs, to the nearest whole number, halves
 * upward; every pair weighs the same. Pairs with a whole of 0 or a number that is not finite are
 * left out; 0 when nothing is left.
 */
export function exactMeanPercent(pairs: ReadonlyArray<readonly [number, number]>): number {
  let sum: Fraction = { numerator: 0n, denominator: 1n };
  let count = 0n;
  for (const [part, whole] of pairs) {
    if (!Number.isFinite(part) || !Number.isFinite(whole) || whole === 0) continue;
    const next = percentFraction(part, whole);
    sum = {
      numerator: sum.numerator * next.denominator + next.numerator * sum.denominator,
      denominator: sum.denominator * next.denominator,
    };
    count += 1n;
  }
  if (count === 0n) return 0;
  return roundHalfUp({ numerator: sum.numerator, denominator: sum.denominator * count });
}
