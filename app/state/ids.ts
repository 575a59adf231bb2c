/**
 * A record identifier: eight random base-36 characters followed by the last four base-36 digits of the
 * clock in milliseconds. Opaque; only compared for equality.
 */
export function newId(now: number = Date.now()): string {
  return randomPart() + now.toString(36).slice(-4);
}

function randomPart(): string {
  const words = new Uint32Array(2);
  crypto.getRandomValues(words);
  // 2^53 possible fractions in [0, 1), written in base 36.
  const fraction = (words[0] * 2 ** 21 + (words[1] >>> 11)) / 2 ** 53;
  return fraction.toString(36).slice(2, 10);
}
