// A fingerprint of a document's content: how this device tells its own echo from news, whether the
// household's stored document is still the one it last saw, and whether two records are the same.
// The stored copy comes back from a jsonb column with its keys reordered, so keys count sorted.
//
// The family document is immutable and shares unchanged branches between versions, so the
// fingerprint of every list and record is remembered per object: after a change only the branches
// that are new objects are hashed again, and a one-record change costs the record and the lists
// and records above it, not the whole document.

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

/** The first and second lanes' seeds of `TextHash`. */
const seed1 = 0xdeadbeef;
const seed2 = 0x41c6ce57;

/**
 * 53-bit hash of a text fed in pieces, as 14 hex digits (two 32-bit lanes with different seeds),
 * with the count of characters fed: the same as hashing the pieces joined, without joining them.
 */
class TextHash {
  private h1 = seed1;
  private h2 = seed2;
  length = 0;

  add(text: string): void {
    let h1 = this.h1;
    let h2 = this.h2;
    for (let i = 0; i < text.length; i++) {
      const ch = text.charCodeAt(i);
      h1 = Math.imul(h1 ^ ch, 2654435761);
      h2 = Math.imul(h2 ^ ch, 1597334677);
    }
    this.h1 = h1;
    this.h2 = h2;
    this.length += text.length;
  }

  digest(): string {
    let h1 = this.h1;
    let h2 = this.h2;
    h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
    h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
    const value = 4294967296 * (2097151 & h2) + (h1 >>> 0);
    return value.toString(16).padStart(14, "0");
  }
}

/** The longest leaf (its JSON text) a fingerprint holds as it stands; longer ones are hashed. */
const longestPlainLeaf = 24;

/** Fingerprints of lists and records already seen; objects of the document are never changed in place. */
const remembered = new WeakMap<object, string>();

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

/**
 * Fingerprint text of any JSON value; lists and records by the fingerprints of their members: the
 * hash of `[fp,fp,…]` or `{"key":fp,…}` (keys sorted) and that text's length.
 */
function fingerprintOf(value: unknown): string {
  if (value === null || typeof value !== "object") {
    // A leaf is written out (short) or hashed (long), tagged so that no leaf reads like a branch.
    const text = leafJson(value);
    if (text.length <= longestPlainLeaf) return text;
    const hash = new TextHash();
    hash.add(text);
    return `#${text.length.toString(36)}${hash.digest()}`;
  }
  const known = remembered.get(value);
  if (known !== undefined) return known;
  // The members' fingerprints go into the hash as they come, without a list of the pieces (a large
  // document has thousands of lists and records, each of which would leave its list as garbage).
  const hash = new TextHash();
  if (Array.isArray(value)) {
    hash.add("[");
    for (let i = 0; i < value.length; i++) {
      if (i > 0) hash.add(",");
      const item: unknown = value[i];
      if (item === undefined) hash.add("null");
      else addFingerprint(hash, item);
    }
    hash.add("]");
  } else {
    const record = value as Record<string, unknown>;
    const keys = Object.keys(record).sort();
    hash.add("{");
    let first = true;
    for (const key of keys) {
      const member = record[key];
      if (!written(member)) continue;
      if (!first) hash.add(",");
      first = false;
      hash.add(keyText(key));
      addFingerprint(hash, member);
    }
    hash.add("}");
  }
  const fingerprint = `@${hash.digest()}${hash.length.toString(36)}`;
  remembered.set(value, fingerprint);
  return fingerprint;
}

/** A text that JSON writes as it stands between its quotes (no quote, backslash, control or surrogate). */
const plainText = /^[^"\\\u0000-\u001f\ud800-\udfff]*$/;

/**
 * Feeds `fingerprintOf(value)` into `hash`; a plain text without writing its JSON text out (the
 * texts are most of a document's values).
 */
function addFingerprint(hash: TextHash, value: unknown): void {
  if (typeof value !== "string" || !plainText.test(value)) {
    hash.add(fingerprintOf(value));
    return;
  }
  const length = value.length + 2;
  if (length <= longestPlainLeaf) {
    hash.add('"');
    hash.add(value);
    hash.add('"');
    return;
  }
  const own = new TextHash();
  own.add('"');
  own.add(value);
  own.add('"');
  hash.add(`#${length.toString(36)}${own.digest()}`);
}

/** The fingerprint of a document (or of any list, record or value in it). */
export function documentHash(doc: unknown): string {
  return fingerprintOf(doc);
}

/** Whether two values hold the same content, keys in any order. */
export function sameContent(left: unknown, right: unknown): boolean {
  if (left === right) return true;
  if (left === undefined || right === undefined) return false;
  return fingerprintOf(left) === fingerprintOf(right);
}
