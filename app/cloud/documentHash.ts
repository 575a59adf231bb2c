// A fingerprint of a document's content: how this device tells its own echo from news, whether the
// household's stored document is still the one it last saw, and whether two records are the same.
// The stored copy comes back from a jsonb column with its keys reordered, so keys count sorted.
//
// The family document is immutable and shares unchanged branches between versions, so the
// fingerprint of every list and record is remembered per object: after a change only the branches
// that are new objects are hashed again, and a one-record change costs the record and the lists
// and records above it, not the whole document.
//
// A list's or record's fingerprint is the hash of `[fp,fp,…]` or `{"key":fp,…}` (keys sorted), the
// fingerprints of its members, followed by that text's length. That text is never written out: its
// pieces are fed to the hash as they come, and what is remembered per branch is two numbers, so
// fingerprinting a whole document (as a start does once) leaves next to no garbage: a list of member
// names per record, and the text of each number that is not whole.

/** JSON text with object keys sorted; `undefined` members are left out as JSON.stringify does. */
export function canonicalJson(value: unknown): string {
  if (value === null || typeof value !== "object") {
    return JSON.stringify(value) ?? "null";
  }
  if (Array.isArray(value)) {
    return `[${value.map((item) => (item === undefined ? "null" : canonicalJson(item))).join(",")}]`;
  }
  const record = value as Record<string, unknown>;
  const members = Object.keys(record)
    .filter((key) => record[key] !== undefined && typeof record[key] !== "function")
    .sort()
    .map((key) => `${JSON.stringify(key)}:${canonicalJson(record[key])}`);
  return `{${members.join(",")}}`;
}

/** The first and second lanes' seeds of the fingerprint's text hash. */
const seed1 = 0xdeadbeef;
const seed2 = 0x41c6ce57;

/** The longest leaf (its JSON text) a fingerprint holds as it stands; longer ones are hashed. */
const longestPlainLeaf = 24;

// The text hash being fed: a 53-bit hash of a text fed in pieces (two 32-bit lanes with different
// seeds) and the count of characters fed, the same as hashing the pieces joined. The lanes are
// module state rather than an object, and a branch or a long text hashed inside another saves and
// puts back its holder's lanes in locals: fingerprinting a document allocates nothing but what it
// remembers.
let lane1 = seed1;
let lane2 = seed2;
let fed = 0;

function feedText(text: string): void {
  let h1 = lane1;
  let h2 = lane2;
  for (let i = 0; i < text.length; i++) {
    const ch = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ ch, 2654435761);
    h2 = Math.imul(h2 ^ ch, 1597334677);
  }
  lane1 = h1;
  lane2 = h2;
  fed += text.length;
}

function feedCode(ch: number): void {
  lane1 = Math.imul(lane1 ^ ch, 2654435761);
  lane2 = Math.imul(lane2 ^ ch, 1597334677);
  fed++;
}

/** The hash of what was fed, as a number below 2^53 (written out as 14 hex digits). */
function digest(): number {
  let h1 = lane1;
  let h2 = lane2;
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  return 4294967296 * (2097151 & h2) + (h1 >>> 0);
}

const digitCodes = "0123456789abcdefghijklmnopqrstuvwxyz";

/** Feeds `value.toString(16).padStart(14, "0")` for a digest. */
function feedDigest(value: number): void {
  const high = Math.floor(value / 4294967296);
  const low = value - high * 4294967296;
  for (let shift = 20; shift >= 0; shift -= 4) feedCode(digitCodes.charCodeAt((high >>> shift) & 15));
  for (let shift = 28; shift >= 0; shift -= 4) feedCode(digitCodes.charCodeAt((low >>> shift) & 15));
}

/** Digits of a whole number, least significant first, before they are fed. */
const digits = new Uint8Array(64);

/** Feeds `value.toString(radix)` for a whole number 0 ≤ value < 2^53 (exact: no division rounds). */
function feedWhole(value: number, radix: number): void {
  let count = 0;
  do {
    const digit = value % radix;
    digits[count++] = digit;
    value = (value - digit) / radix;
  } while (value > 0);
  while (count > 0) feedCode(digitCodes.charCodeAt(digits[--count]));
}

/** The fingerprints of lists and records already seen: the digest, and the length of the text hashed. */
const rememberedDigest = new WeakMap<object, number>();
const rememberedLength = new WeakMap<object, number>();

/** The digest and length of the branch `fingerprintBranch` fingerprinted last. */
let lastDigest = 0;
let lastLength = 0;

/** `"key":` for the member names met so far: a document repeats a few dozen names in every record. */
const keyTexts = new Map<string, string>();
const keyTextsLimit = 10_000;

function keyText(key: string): string {
  let text = keyTexts.get(key);
  if (text === undefined) {
    text = `${JSON.stringify(key)}:`;
    if (keyTexts.size < keyTextsLimit) keyTexts.set(key, text);
  }
  return text;
}

/** JSON.stringify of a value that is not a list or a record ("null" where it writes nothing). */
function leafJson(value: unknown): string {
  if (typeof value === "number") return Number.isFinite(value) ? String(value) : "null";
  if (typeof value === "boolean") return value ? "true" : "false";
  return JSON.stringify(value) ?? "null";
}

/** Whether a record's member is written out (JSON.stringify leaves these out). */
const written = (member: unknown) => member !== undefined && typeof member !== "function";

/** A record's member names, sorted, one list per level of records being fingerprinted (reused). */
const sortedKeys: string[][] = [];
let depth = 0;

/** Fingerprints a list or record (new to `remembered…`), remembers it and leaves it in `last…`. */
function fingerprintBranch(value: object): void {
  const saved1 = lane1;
  const saved2 = lane2;
  const savedFed = fed;
  lane1 = seed1;
  lane2 = seed2;
  fed = 0;
  if (Array.isArray(value)) {
    feedCode(91); // [
    for (let i = 0; i < value.length; i++) {
      if (i > 0) feedCode(44); // ,
      const item: unknown = value[i];
      if (item === undefined) feedText("null");
      else feedValue(item);
    }
    feedCode(93); // ]
  } else {
    const record = value as Record<string, unknown>;
    const own = Object.keys(record);
    const keys = (sortedKeys[depth] ??= []);
    // Sorted by insertion into the level's list, as `sort()` orders texts (by UTF-16 code units).
    for (let i = 0; i < own.length; i++) {
      const key = own[i];
      let j = i;
      for (; j > 0 && keys[j - 1] > key; j--) keys[j] = keys[j - 1];
      keys[j] = key;
    }
    depth++;
    feedCode(123); // {
    let first = true;
    for (let i = 0; i < own.length; i++) {
      const key = keys[i];
      const member = record[key];
      if (!written(member)) continue;
      if (!first) feedCode(44); // ,
      first = false;
      feedText(keyText(key));
      feedValue(member);
    }
    feedCode(125); // }
    depth--;
  }
  lastDigest = digest();
  lastLength = fed;
  rememberedDigest.set(value, lastDigest);
  rememberedLength.set(value, lastLength);
  lane1 = saved1;
  lane2 = saved2;
  fed = savedFed;
}

/** Fingerprints `value` if it is new, and leaves its digest and length in `last…`. */
function knowBranch(value: object): void {
  const known = rememberedDigest.get(value);
  if (known === undefined) {
    fingerprintBranch(value);
    return;
  }
  lastDigest = known;
  lastLength = rememberedLength.get(value)!;
}

/** The hash of `text` alone, fed between its holder's pieces. */
function digestAlone(open: number, text: string, close: number): number {
  const saved1 = lane1;
  const saved2 = lane2;
  const savedFed = fed;
  lane1 = seed1;
  lane2 = seed2;
  fed = 0;
  if (open >= 0) feedCode(open);
  feedText(text);
  if (close >= 0) feedCode(close);
  const hash = digest();
  lane1 = saved1;
  lane2 = saved2;
  fed = savedFed;
  return hash;
}

/** Feeds the fingerprint of a leaf whose JSON text is `text`: as it stands (short), or hashed (long). */
function feedLeaf(text: string): void {
  if (text.length <= longestPlainLeaf) {
    feedText(text);
    return;
  }
  const hash = digestAlone(-1, text, -1);
  feedCode(35); // #
  feedWhole(text.length, 36);
  feedDigest(hash);
}

/** Feeds the fingerprint of a text; one that JSON writes as it stands between its quotes without writing its JSON out. */
function feedString(value: string): void {
  for (let i = 0; i < value.length; i++) {
    const ch = value.charCodeAt(i);
    // A quote, a backslash, a control character or half of a surrogate pair: JSON escapes these.
    if (ch === 34 || ch === 92 || ch < 32 || (ch >= 0xd800 && ch <= 0xdfff)) {
      feedLeaf(JSON.stringify(value));
      return;
    }
  }
  const length = value.length + 2;
  if (length <= longestPlainLeaf) {
    feedCode(34); // "
    feedText(value);
    feedCode(34);
    return;
  }
  const hash = digestAlone(34, value, 34);
  feedCode(35); // #
  feedWhole(length, 36);
  feedDigest(hash);
}

/** Feeds the fingerprint of any JSON value. */
function feedValue(value: unknown): void {
  if (typeof value === "string") {
    feedString(value);
  } else if (typeof value === "object" && value !== null) {
    knowBranch(value);
    feedCode(64); // @
    feedDigest(lastDigest);
    feedWhole(lastLength, 36);
  } else if (typeof value === "number" && Number.isSafeInteger(value)) {
    // As String(value) writes it (-0 as "0"): at most 17 characters, so always as it stands.
    if (value < 0) feedCode(45); // -
    feedWhole(Math.abs(value), 10);
  } else {
    feedLeaf(leafJson(value));
  }
}

const branchText = (hash: number, length: number) => `@${hash.toString(16).padStart(14, "0")}${length.toString(36)}`;

/** The fingerprint of a document (or of any list, record or value in it). */
export function documentHash(doc: unknown): string {
  // A fingerprint cut short by a throw (a value JSON cannot write) leaves no level of sorted names behind.
  depth = 0;
  if (typeof doc === "object" && doc !== null) {
    knowBranch(doc);
    return branchText(lastDigest, lastLength);
  }
  const text = leafJson(doc);
  if (text.length <= longestPlainLeaf) return text;
  return `#${text.length.toString(36)}${digestAlone(-1, text, -1).toString(16).padStart(14, "0")}`;
}

/**
 * Takes `fingerprint` as the fingerprint of the list or record `value` without working it out, where
 * the caller knows it (the document loaded from the very text whose document had that fingerprint).
 * False, and nothing remembered, when it is not a list's or record's fingerprint, or when `value`'s
 * fingerprint is known already and is another.
 */
export function knowFingerprint(value: object, fingerprint: string): boolean {
  const parts = /^@([0-9a-f]{14})([0-9a-z]+)$/.exec(fingerprint);
  if (parts === null) return false;
  const digestOf = parseInt(parts[1], 16);
  const lengthOf = parseInt(parts[2], 36);
  // Only what `branchText` writes: a digest below 2^53 and a length it writes back the same.
  if (digestOf >= 2 ** 53 || branchText(digestOf, lengthOf) !== fingerprint) return false;
  const known = rememberedDigest.get(value);
  if (known !== undefined) return known === digestOf && rememberedLength.get(value) === lengthOf;
  rememberedDigest.set(value, digestOf);
  rememberedLength.set(value, lengthOf);
  return true;
}

/** Whether two values hold the same content, keys in any order. */
export function sameContent(left: unknown, right: unknown): boolean {
  if (left === right) return true;
  if (left === undefined || right === undefined) return false;
  const leftBranch = typeof left === "object" && left !== null;
  const rightBranch = typeof right === "object" && right !== null;
  // A leaf's fingerprint never reads like a branch's (those alone begin with "@").
  if (leftBranch !== rightBranch) return false;
  if (!leftBranch) return documentHash(left) === documentHash(right);
  depth = 0;
  knowBranch(left as object);
  const hash = lastDigest;
  const length = lastLength;
  knowBranch(right as object);
  return hash === lastDigest && length === lastLength;
}
