import { describe, expect, it } from "vitest";
import { applyBaseDelta, baseDelta } from "./baseDelta";
import { prng } from "../testing/prng";

type R = Record<string, unknown>;

/** The document with each list keyed by id, so that two documents compare whatever their lists' order. */
function byId(doc: unknown): unknown {
  if (Array.isArray(doc)) {
    const ids = doc.every((e) => typeof e === "object" && e !== null && typeof (e as R).id === "string");
    return ids ? Object.fromEntries(doc.map((e) => [(e as R).id, byId(e)])) : doc.map(byId);
  }
  if (typeof doc === "object" && doc !== null) {
    return Object.fromEntries(Object.entries(doc as R).filter(([, v]) => v !== undefined).map(([k, v]) => [k, byId(v)]));
  }
  return doc;
}

describe("baseDelta", () => {
  const base: R = {
    members: [{ id: "a", name: "Ana" }, { id: "b", name: "Ben" }],
    finances: { monthlyIncome: 1, categories: [{ id: "c" }], transactions: [] },
    settings: { remindersAsked: false },
    extra: "kept",
  };

  it("is null when nothing changed, and small when one record did", () => {
    expect(baseDelta(base, JSON.parse(JSON.stringify(base)))).toBeNull();
    const local = { ...base, members: [{ id: "a", name: "Anna" }, { id: "b", name: "Ben" }] };
    expect(baseDelta(base, local)).toEqual({
      values: [],
      lists: [{ path: ["members"], records: [{ id: "a", name: "Ana" }], localOnly: [] }],
    });
  });

  it.each<[string, R]>([
    ["a record edited", { ...base, members: [{ id: "a", name: "Anna" }, { id: "b", name: "Ben" }] }],
    ["a record added and one removed", { ...base, members: [{ id: "b", name: "Ben" }, { id: "z", name: "Zed" }] }],
    ["the income and settings changed", { ...base, finances: { ...(base.finances as R), monthlyIncome: 9 }, settings: { remindersAsked: true } }],
    ["a member added and one removed", { ...base, extra: undefined, pets: ["Rex"] }],
    ["a list replaced by damage", { ...base, members: "text" }],
  ])("rebuilds the base after %s", (_name, local) => {
    expect(byId(applyBaseDelta(local, baseDelta(base, local)))).toEqual(byId(base));
  });

  it("rebuilds the base after random edits (seeded)", () => {
    for (let seed = 1; seed <= 100; seed++) {
      const random = prng(seed);
      const start: R = {
        members: Array.from({ length: 8 }, (_, i) => ({ id: `m${i}`, v: i })),
        finances: { monthlyIncome: 3, transactions: Array.from({ length: 8 }, (_, i) => ({ id: `t${i}`, v: i })) },
        shopping: [],
      };
      let local = start;
      for (let step = 0; step < 8; step++) {
        const roll = random();
        const key = roll < 0.5 ? "members" : "transactions";
        const list = (key === "members" ? local.members : (local.finances as R).transactions) as R[];
        const next =
          roll % 0.25 < 0.08
            ? list.filter((_, i) => i !== Math.floor(random() * list.length))
            : roll % 0.25 < 0.16
              ? [...list, { id: `n${seed}-${step}`, v: -1 }]
              : list.map((r, i) => (i === Math.floor(random() * list.length) ? { ...r, v: Number(r.v) + 100 } : r));
        local = key === "members" ? { ...local, members: next } : { ...local, finances: { ...(local.finances as R), transactions: next } };
      }
      expect(byId(applyBaseDelta(local, baseDelta(start, local))), `seed ${seed}`).toEqual(byId(start));
    }
  });
});
