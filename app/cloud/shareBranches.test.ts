import { describe, expect, it } from "vitest";
import { canonicalJson } from "./documentHash";
import { shareBranches } from "./shareBranches";
import { prng } from "../testing/prng";

type R = Record<string, unknown>;
const parsedAnew = <T,>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

describe("shareBranches", () => {
  const collections = ["members", "activities", "shopping"];

  function randomDocument(random: () => number): R {
    const doc: R = { settings: { remindersAsked: random() < 0.5 }, finances: { monthlyIncome: 10, transactions: [] } };
    for (const name of collections) {
      doc[name] = Array.from({ length: 1 + Math.floor(random() * 20) }, (_, i) => ({
        id: `${name}-${i}`,
        title: `t${Math.floor(random() * 1000)}`,
        done: random() < 0.5,
        tags: random() < 0.3 ? ["a", { b: random() < 0.5 }] : [],
      }));
    }
    return doc;
  }

  /** Another device's change: a record added anywhere, removed, edited deep down, or a scalar changed. */
  function change(doc: R, random: () => number): R {
    const name = collections[Math.floor(random() * collections.length)];
    const list = doc[name] as R[];
    const at = Math.floor(random() * (list.length + 1));
    const roll = random();
    if (roll < 0.2) return { ...doc, [name]: [...list.slice(0, at), { id: `${name}-new-${roll}`, title: "new" }, ...list.slice(at)] };
    if (roll < 0.35) return { ...doc, [name]: list.filter((_, i) => i !== at) };
    if (roll < 0.45) return { ...doc, finances: { ...(doc.finances as R), monthlyIncome: Math.floor(roll * 1e6) } };
    if (roll < 0.5) return doc;
    if (roll < 0.6) return { ...doc, [name]: list.map((record, i) => (i === at ? { ...record, tags: ["a", { b: "changed" }] } : record)) };
    return { ...doc, [name]: list.map((record, i) => (i === at ? { ...record, title: `${record.title}!` } : record)) };
  }

  it("equals the arrived document and holds the known records wherever they are unchanged (seeded; the seed is printed)", () => {
    for (let seed = 1; seed <= 200; seed++) {
      const random = prng(seed);
      const known = randomDocument(random);
      const knownText = JSON.stringify(known);
      const arrived = parsedAnew(change(change(known, random), random));
      const arrivedText = JSON.stringify(arrived);
      const shared = shareBranches(known, arrived);
      const where = `seed ${seed}`;
      expect(canonicalJson(shared), where).toBe(canonicalJson(arrived));
      expect([JSON.stringify(known), JSON.stringify(arrived)], where).toEqual([knownText, arrivedText]);
      expect(shared === known, where).toBe(canonicalJson(arrived) === canonicalJson(known));
      for (const name of [...collections, "settings", "finances"]) {
        const same = canonicalJson(shared[name]) === canonicalJson(known[name]);
        expect(shared[name] === known[name], `${where} ${name}`).toBe(same);
      }
      for (const name of collections) {
        const knownById = new Map((known[name] as R[]).map((record) => [record.id, record]));
        for (const record of shared[name] as R[]) {
          const counterpart = knownById.get(record.id);
          const same = counterpart !== undefined && canonicalJson(record) === canonicalJson(counterpart);
          expect(record === counterpart, `${where} ${name} ${String(record.id)}`).toBe(same);
        }
      }
    }
  });

  it.each([
    ["members in another order", { a: 1, b: [1, 2] }, { b: [1, 2], a: 1 }, "known"],
    ["a member more", { a: 1 }, { a: 1, b: 2 }, "arrived"],
    ["a member fewer", { a: 1, b: 2 }, { a: 1 }, "arrived"],
    ["a list longer", [1, 2], [1, 2, 3], "arrived"],
    ["a list for a record", { a: 1 }, [1], "arrived"],
    ["a record for a list", [1], { 0: 1 }, "arrived"],
    ["null for a record", null, { a: 1 }, "arrived"],
    ["a text", "x", "x", "arrived"],
    ["an entry without id, by position", [{ x: 1 }, { x: 2 }], [{ x: 1 }, { x: 2 }], "known"],
  ])("with %s answers the %s document", (_, known, arrived, expected) => {
    const shared = shareBranches(known, arrived);
    expect(shared).toBe(expected === "known" ? known : arrived);
  });

  it("shares the branches below a record that changed, and records matched by id after one moved them", () => {
    const known = { list: [{ id: "a", deep: { x: [1] } }, { id: "b" }], other: { y: 1 } };
    const arrived = parsedAnew({ list: [{ id: "new" }, { id: "a", deep: { x: [1] } }, { id: "b", z: 1 }], other: { y: 1 }, more: 2 });
    const shared = shareBranches(known, arrived) as typeof arrived;
    expect(shared).toEqual(arrived);
    expect(shared.other).toBe(known.other);
    expect(shared.list[1]).toBe(known.list[0]);
    expect(shared.list[2]).toBe(arrived.list[2]);
    expect(shared.list[0]).toBe(arrived.list[0]);
    // Only the objects along the path to a shared branch are new.
    expect(shared).not.toBe(arrived);
    expect(shared.list).not.toBe(arrived.list);
  });

  it("keeps a member named __proto__ as a member", () => {
    const known = { keep: { a: 1 } };
    const arrived = JSON.parse('{"keep":{"a":1},"__proto__":{"polluted":true}}') as R;
    const shared = shareBranches(known, arrived) as R;
    expect(Object.getPrototypeOf(shared)).toBe(Object.prototype);
    expect(Object.hasOwn(shared, "__proto__")).toBe(true);
    expect(shared.keep).toBe(known.keep);
    expect(({} as R).polluted).toBeUndefined();
    expect(canonicalJson(shared)).toBe(canonicalJson(arrived));
  });
});
