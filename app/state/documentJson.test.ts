import { describe, expect, it } from "vitest";
import { documentJson } from "./documentJson";
import { prng } from "../testing/prng";

describe("documentJson", () => {
  it.each<[string, unknown]>([
    ["a record", { b: 1, a: "x", c: [1, "2", null, true] }],
    ["missing members and holes", { a: undefined, b: [undefined, 1] }],
    ["texts that need escaping", { "quo\"te": "line\nbreak \u2028 é \\" }],
    ["numbers", { n: [0, -0, 1.5, 1e21, -3] }],
    ["nesting", { a: { b: { c: [{ d: [] }, {}] } } }],
    ["a top-level value", "text"],
  ])("writes %s as JSON.stringify does", (_name, value) => {
    expect(documentJson(value)).toBe(JSON.stringify(value));
  });

  it("after changes that share unchanged branches, writes what JSON.stringify writes (seeded)", () => {
    for (let seed = 1; seed <= 100; seed++) {
      const random = prng(seed);
      let doc: Record<string, unknown> = {
        members: Array.from({ length: 20 }, (_, i) => ({ id: `m${i}`, name: `N${i}`, age: "" })),
        finances: { monthlyIncome: 1, transactions: Array.from({ length: 40 }, (_, i) => ({ id: `t${i}`, amount: i })) },
        settings: { remindersAsked: false },
      };
      documentJson(doc);
      for (let step = 0; step < 10; step++) {
        const roll = random();
        const members = doc.members as Array<Record<string, unknown>>;
        const finances = doc.finances as Record<string, unknown>;
        if (roll < 0.4) {
          const i = Math.floor(random() * members.length);
          doc = { ...doc, members: members.map((m, j) => (j === i ? { ...m, name: `${m.name}!`, email: roll < 0.2 ? undefined : "e" } : m)) };
        } else if (roll < 0.7) {
          const list = finances.transactions as unknown[];
          doc = { ...doc, finances: { ...finances, transactions: [...list, { id: `x${step}`, amount: roll }] } };
        } else {
          doc = { ...doc, settings: { remindersAsked: roll < 0.85 } };
        }
        expect(documentJson(doc), `seed ${seed}, step ${step}`).toBe(JSON.stringify(doc));
      }
    }
  });
});
