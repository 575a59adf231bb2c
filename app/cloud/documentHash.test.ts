import { describe, expect, it } from "vitest";
import { canonicalJson, documentHash, knowFingerprint, sameContent } from "./documentHash";
import { prng } from "../testing/prng";

describe("documentHash", () => {
  it("ignores the order of keys, as a jsonb column gives them back", () => {
    const pushed = { members: [{ id: "m1", name: "Ana" }], finances: { income: 1, categories: [] } };
    const stored = JSON.parse('{"finances":{"categories":[],"income":1},"members":[{"name":"Ana","id":"m1"}]}');
    expect(documentHash(stored)).toBe(documentHash(pushed));
  });

  it.each([
    [{ a: 1 }, { a: 2 }],
    [{ a: [1, 2] }, { a: [2, 1] }],
    [{ a: "x" }, { a: "x", b: null }],
    [{ a: "1" }, { a: 1 }],
  ])("tells %j from %j", (left, right) => {
    expect(documentHash(left)).not.toBe(documentHash(right));
  });

  it("writes JSON as JSON.stringify does, with sorted keys and undefined members left out", () => {
    expect(canonicalJson({ b: [1, undefined], a: { d: undefined, c: "é" } })).toBe(
      '{"a":{"c":"é"},"b":[1,null]}',
    );
    expect(JSON.parse(canonicalJson({ z: 1, y: [true, null] }))).toEqual({ z: 1, y: [true, null] });
  });
});

describe("the fingerprint's form", () => {
  // Fingerprints outlive the page: the device's memory keeps the one of the document it last
  // agreed on with the backend and of its own, and the next start compares them with new ones.
  // A page that fingerprinted differently would take its own edits for another household's.
  it.each([
    ["a small family", { members: [{ id: "m1", name: "Ana", age: 7, color: "#6366f1" }], settings: { remindersAsked: false }, finances: { monthlyIncome: 4200.5, transactions: [] } }, "@1d1c424007e2532d"],
    ["texts, escapes and long values", { note: 'Café "quoted" \\ back\nline\t\u2028 é 😀', long: "x".repeat(100), short: "exactly twenty-two chr", list: ["a", "", null, true, false] }, "@1a313454d672c830"],
    ["numbers", { n: [0, -0, 1.5, -2, 1e21, 1e-7, 123456789012345680000, Number.MAX_SAFE_INTEGER] }, "@1aa1c516d0d147n"],
    ["holes and unsupported values", { a: [1, undefined, 3], b: undefined, c: () => 1, d: [[], {}, [[{}]]], e: NaN, f: Infinity }, "@0625695a688c241q"],
    ["keys needing escapes, in any order", { 'z"q': 1, é: 2, "": 3, a: { "\n": [4] } }, "@1372d5a8ebb2f016"],
    ["a bare text", "hello", '"hello"'],
    ["a bare long text", "a long bare text that is over twenty-four characters", "#1i0586700e236c9c"],
    ["null", null, "null"],
  ])("stays the same for %s", (_, value, fingerprint) => {
    expect(documentHash(value)).toBe(fingerprint);
  });

  it("stays the same for a family of some size, seeded", () => {
    const random = prng(7);
    const pick = <T,>(list: readonly T[]) => list[Math.floor(random() * list.length)];
    const words = ["Ana", "Bo", "swim", "piano", "Café", "ünter", "😀", 'say "hi"', "a\\b", "x".repeat(40)];
    const doc = {
      members: Array.from({ length: 6 }, (_, i) => ({ id: `m${i}`, name: pick(words), age: Math.floor(random() * 90), color: "#6366f1" })),
      activities: Array.from({ length: 60 }, (_, i) => ({
        id: `a${i}`,
        title: `${pick(words)} ${pick(words)}`,
        days: [1, 3, 5].filter(() => random() < 0.5),
        time: random() < 0.5 ? "08:30" : undefined,
        done: random() < 0.5,
      })),
      finances: {
        monthlyIncome: Math.round(random() * 1e6) / 100,
        transactions: Array.from({ length: 300 }, (_, i) => ({ id: `t${i}`, amount: Math.round(random() * 1e5) / 100 - 200, note: pick(words), tags: [] })),
      },
      settings: { remindersAsked: random() < 0.5 },
    };
    expect(documentHash(doc)).toBe("@19886b74b6975639");
  });
});

describe("documentHash after a change", () => {
  type R = Record<string, unknown>;
  const collections = ["members", "activities", "shopping", "goals"];

  function randomDocument(random: () => number): R {
    const doc: R = { settings: { remindersAsked: random() < 0.5 }, finances: { monthlyIncome: 10, transactions: [] } };
    for (const name of collections) {
      doc[name] = Array.from({ length: 1 + Math.floor(random() * 30) }, (_, i) => ({
        id: `${name}-${i}`,
        title: `t${Math.floor(random() * 1000)}`,
        done: random() < 0.5,
        tags: random() < 0.3 ? ["a", "b"] : [],
      }));
    }
    return doc;
  }

  /** One record changed, added or removed the way the screens do it: new objects along the path only. */
  function change(doc: R, random: () => number): R {
    const name = collections[Math.floor(random() * collections.length)];
    const list = doc[name] as R[];
    const roll = random();
    if (roll < 0.2) return { ...doc, [name]: [...list, { id: `${name}-new-${roll}`, title: "new" }] };
    if (roll < 0.3 && list.length > 0) return { ...doc, [name]: list.slice(1) };
    if (roll < 0.4) return { ...doc, finances: { ...(doc.finances as R), monthlyIncome: Math.floor(roll * 1e6) } };
    const index = Math.floor(random() * list.length);
    return {
      ...doc,
      [name]: list.map((record, i) => (i === index ? { ...record, title: `${record.title}!`, done: !record.done } : record)),
    };
  }

  it("equals the fingerprint of the same document computed from scratch (seeded; the seed is printed)", () => {
    for (let seed = 1; seed <= 200; seed++) {
      const random = prng(seed);
      let doc = randomDocument(random);
      documentHash(doc);
      for (let step = 0; step < 10; step++) {
        const next = change(doc, random);
        const incremental = documentHash(next);
        // A deep copy shares no object with anything hashed before.
        const fromScratch = documentHash(JSON.parse(JSON.stringify(next)));
        expect(incremental, `seed ${seed}, step ${step}`).toBe(fromScratch);
        expect(incremental === documentHash(doc), `seed ${seed}, step ${step}`).toBe(
          JSON.stringify(next) === JSON.stringify(doc),
        );
        doc = next;
      }
    }
  });
});

describe("the fingerprint against its definition", () => {
  // The fingerprint as it is defined, with every text written out: a list's or record's is the hash
  // of `[fp,fp,…]` or `{"key":fp,…}` (keys sorted) and that text's length; a leaf's is its JSON text,
  // or its hash and length when that is longer than 24 characters.
  function textHash(text: string): string {
    let h1 = 0xdeadbeef;
    let h2 = 0x41c6ce57;
    for (let i = 0; i < text.length; i++) {
      const ch = text.charCodeAt(i);
      h1 = Math.imul(h1 ^ ch, 2654435761);
      h2 = Math.imul(h2 ^ ch, 1597334677);
    }
    h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
    h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
    return (4294967296 * (2097151 & h2) + (h1 >>> 0)).toString(16).padStart(14, "0");
  }

  function defined(value: unknown): string {
    if (value === null || typeof value !== "object") {
      const text = typeof value === "number" && !Number.isFinite(value) ? "null" : (JSON.stringify(value) ?? "null");
      return text.length <= 24 ? text : `#${text.length.toString(36)}${textHash(text)}`;
    }
    const record = value as Record<string, unknown>;
    const inner = Array.isArray(value)
      ? `[${value.map((item) => (item === undefined ? "null" : defined(item))).join(",")}]`
      : `{${Object.keys(record)
          .filter((key) => record[key] !== undefined && typeof record[key] !== "function")
          .sort()
          .map((key) => `${JSON.stringify(key)}:${defined(record[key])}`)
          .join(",")}}`;
    return `@${textHash(inner)}${inner.length.toString(36)}`;
  }

  const numbers = [0, -0, 1, -1, 7, 10, 99, 100, 2147483647, -2147483648, 4294967296, 2 ** 53 - 1, -(2 ** 53 - 1), 2 ** 53, 2 ** 60, 1e21, 1.5, -0.25, 82.58, 0.1 + 0.2, 1e-7, -1.2345678901234567e-6, 5e-324, Number.MAX_VALUE, NaN, Infinity, -Infinity];
  const texts = ["", "a", "Ana", "x".repeat(21), "y".repeat(22), "z".repeat(23), "a long text with spaces, over the limit", 'say "hi"', "back\\slash", "line\nbreak", "tab\t", "\u0000", "\u001f", "Café", "ünter", "😀", "\ud800 alone", "end \udfff", "\u2028", "Grandma's", "2026-12-21", "q".repeat(300)];
  const keys = ["id", "title", "a", "b", "B", "_", "10", "2", "", "é", 'z"q', "\n", "longer member name"];

  function randomValue(random: () => number, level: number): unknown {
    const roll = random();
    const pick = <T,>(list: readonly T[]) => list[Math.floor(random() * list.length)];
    if (level > 0 && roll < 0.25) {
      return Array.from({ length: Math.floor(random() * 6) }, () => (random() < 0.1 ? undefined : randomValue(random, level - 1)));
    }
    if (level > 0 && roll < 0.5) {
      const record: Record<string, unknown> = {};
      for (let i = Math.floor(random() * 7); i > 0; i--) {
        const r = random();
        record[pick(keys)] = r < 0.05 ? undefined : r < 0.08 ? () => 1 : randomValue(random, level - 1);
      }
      return record;
    }
    if (roll < 0.7) return pick(texts);
    if (roll < 0.85) return random() < 0.5 ? pick(numbers) : Math.round((random() - 0.5) * 10 ** Math.floor(random() * 12)) / 100;
    return pick([true, false, null]);
  }

  it("gives exactly the defined fingerprint of random values (seeded; the seed is printed)", () => {
    for (let seed = 1; seed <= 400; seed++) {
      const value = randomValue(prng(seed), 4);
      expect(documentHash(value), `seed ${seed}`).toBe(defined(value));
      // Again, now that its lists and records are remembered.
      expect(documentHash(value), `seed ${seed}, remembered`).toBe(defined(value));
    }
  });

  it("gives the defined fingerprints after one was cut short by a value JSON cannot write", () => {
    const value = randomValue(prng(5), 4);
    expect(() => documentHash({ a: [{ b: { c: [1, { d: BigInt(1) }] } }] })).toThrow(TypeError);
    expect(documentHash(value)).toBe(defined(value));
    expect(documentHash({ z: [{ y: 1 }], a: 2 })).toBe(defined({ z: [{ y: 1 }], a: 2 }));
  });

  it.each(numbers.map((n) => [n]))("writes the number %s as String does", (n) => {
    expect(documentHash([n])).toBe(defined([n]));
    expect(documentHash(n)).toBe(defined(n));
  });

  it("tells the same content as the defined fingerprints do, for branches and leaves alike", () => {
    const values = Array.from({ length: 60 }, (_, i) => randomValue(prng(1000 + i), 2));
    // Copies share no object with what was fingerprinted, and records written in another key order.
    const copies = values.map((value) => (value === undefined ? value : JSON.parse(JSON.stringify(value) ?? "null")));
    for (let i = 0; i < values.length; i++) {
      for (const other of [values[(i + 1) % values.length], copies[i], [values[i]], { v: values[i] }, "@", "#"]) {
        const expected = values[i] === other || (values[i] !== undefined && other !== undefined && defined(values[i]) === defined(other));
        expect(sameContent(values[i], other), `value ${i}`).toBe(expected);
      }
    }
  });
});

describe("knowFingerprint", () => {
  /** A record that counts every look at its members, as fingerprinting it would look. */
  function watched(record: Record<string, unknown>) {
    const reads = { count: 0 };
    const value = new Proxy(record, {
      ownKeys: (target) => (reads.count++, Reflect.ownKeys(target)),
      get: (target, key, receiver) => (reads.count++, Reflect.get(target, key, receiver)),
    });
    return { value, reads };
  }
  const doc = { members: [{ id: "m1", name: "Ana" }], notes: "a text longer than twenty-four characters" };

  it("takes a known fingerprint as the value's, without reading it, and the value's holders build on it", () => {
    const fingerprint = documentHash(structuredClone(doc));
    const { value, reads } = watched(structuredClone(doc));
    expect(knowFingerprint(value, fingerprint)).toBe(true);
    expect(documentHash(value)).toBe(fingerprint);
    expect(reads.count).toBe(0);
    expect(documentHash({ doc: value })).toBe(documentHash({ doc: structuredClone(doc) }));
  });

  it.each([
    ["a leaf's fingerprint", '"hello"'],
    ["a long leaf's", "#1i0586700e236c9c"],
    ["too few digits", "@1d1c42402d"],
    ["upper-case digits", "@1D1C424007E2532d"],
    ["a digest of 2^53 or more", "@20000000000000d"],
    ["a length written with a leading zero", "@1d1c424007e25302d"],
    ["no length", "@1d1c424007e253"],
    ["nothing", ""],
  ])("refuses %s and leaves the value to be worked out", (_name, fingerprint) => {
    const { value, reads } = watched(structuredClone(doc));
    expect(knowFingerprint(value, fingerprint)).toBe(false);
    expect(documentHash(value)).toBe(documentHash(structuredClone(doc)));
    expect(reads.count).toBeGreaterThan(0);
  });

  it("keeps a fingerprint already worked out, and says whether the known one agrees", () => {
    const value = structuredClone(doc);
    const fingerprint = documentHash(value);
    expect(knowFingerprint(value, fingerprint)).toBe(true);
    expect(knowFingerprint(value, documentHash({ other: 1 }))).toBe(false);
    expect(documentHash(value)).toBe(fingerprint);
  });
});
