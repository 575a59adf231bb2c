import { describe, expect, it } from "vitest";
import { documentHash } from "./documentHash";
import { collectionRules, mergeDocuments } from "./merge";

type R = Record<string, unknown>;

const ana = { id: "m1", name: "Ana", role: "parent", age: "40", color: "#6366f1" };
const ben = { id: "m2", name: "Ben", role: "kid", age: "9", color: "#10b981" };
const cleo = { id: "m3", name: "Cleo", role: "kid", age: "6", color: "#f59e0b" };
const dan = { id: "m4", name: "Dan", role: "other", age: "", color: "#06b6d4" };

const doc = (members: unknown[], extra: R = {}): R => ({ members, ...extra });
const names = (result: R) => (result.members as R[]).map((m) => m.name);

describe("mergeDocuments: records matched by id", () => {
  it.each<[string, unknown[], unknown[], unknown[], string[]]>([
    ["added locally", [ana], [ana, ben], [ana], ["Ana", "Ben"]],
    ["added remotely", [ana], [ana], [ana, ben], ["Ana", "Ben"]],
    ["added on both sides", [ana], [ana, ben], [ana, cleo], ["Ana", "Ben", "Cleo"]],
    ["removed locally", [ana, ben], [ana], [ana, ben], ["Ana"]],
    ["removed remotely", [ana, ben], [ana, ben], [ana], ["Ana"]],
    ["removed locally, added remotely", [ana, ben], [ana], [ana, ben, cleo], ["Ana", "Cleo"]],
    ["removed on both sides", [ana, ben], [ana], [ana], ["Ana"]],
    ["removed locally, edited remotely: removed", [ana, ben], [ana], [ana, { ...ben, age: "10" }], ["Ana"]],
    ["edited locally, removed remotely: removed", [ana, ben], [ana, { ...ben, age: "10" }], [ana], ["Ana"]],
    ["nothing known in common: both sides' records", [], [ana, ben], [ana, cleo], ["Ana", "Ben", "Cleo"]],
  ])("%s", (_name, base, local, remote, expected) => {
    const { doc: merged } = mergeDocuments(doc(base), doc(local), doc(remote));
    expect(names(merged)).toEqual(expected);
  });

  it("takes an edited record from the side that edited it", () => {
    const base = doc([ana, ben]);
    const local = doc([{ ...ana, age: "41" }, ben]);
    const remote = doc([ana, { ...ben, name: "Benjamin" }]);
    const { doc: merged } = mergeDocuments(base, local, remote);
    expect(merged.members).toEqual([{ ...ana, age: "41" }, { ...ben, name: "Benjamin" }]);
  });

  it.each<[string, R, R, R, R]>([
    ["different fields: each side's change", { ...ana }, { ...ana, age: "41" }, { ...ana, name: "Anna" }, { ...ana, age: "41", name: "Anna" }],
    ["the same field: the remote value", { ...ana }, { ...ana, age: "41" }, { ...ana, age: "42" }, { ...ana, age: "42" }],
    ["a field added locally, another removed remotely", { ...ana, email: "a@example.com" }, { ...ana, email: "a@example.com", birthDate: "1986-02-01" }, { ...ana }, { ...ana, birthDate: "1986-02-01" }],
    ["the same change on both sides", { ...ana }, { ...ana, age: "41" }, { ...ana, age: "41" }, { ...ana, age: "41" }],
  ])("a record both sides edited, %s", (_name, base, local, remote, expected) => {
    const { doc: merged } = mergeDocuments(doc([base]), doc([local]), doc([remote]));
    expect(merged.members).toEqual([expected]);
  });

  it("merges the milestones of a goal both sides edited by id", () => {
    const goal = { id: "g1", title: "Save", progress: 0, milestones: [{ id: "s1", title: "One", done: false }] };
    const local = { ...goal, milestones: [...goal.milestones, { id: "s2", title: "Two", done: false }] };
    const remote = { ...goal, progress: 10, milestones: [{ id: "s1", title: "One", done: true }] };
    const { doc: merged } = mergeDocuments({ goals: [goal] }, { goals: [local] }, { goals: [remote] });
    expect(merged.goals).toEqual([
      {
        ...goal,
        progress: 10,
        milestones: [
          { id: "s1", title: "One", done: true },
          { id: "s2", title: "Two", done: false },
        ],
      },
    ]);
  });

  it("matches records in every collection of the document", () => {
    const setAt = (path: readonly string[], list: unknown[]): R => {
      const result: R = {};
      let target = result;
      path.slice(0, -1).forEach((key) => (target = target[key] = {} as R));
      target[path.at(-1)!] = list;
      return result;
    };
    const get = (value: R, path: readonly string[]) => path.reduce<unknown>((v, key) => (v as R)[key], value);
    for (const { path } of collectionRules) {
      const base = setAt(path, [{ id: "a", v: 1 }]);
      const local = setAt(path, [{ id: "a", v: 1 }, { id: "l", v: 2, addedAt: "2026-12-20T10:00:00.000Z" }]);
      const remote = setAt(path, [{ id: "a", v: 5 }, { id: "r", v: 3, addedAt: "2026-12-20T09:00:00.000Z" }]);
      const merged = mergeDocuments(base, local, remote).doc;
      const ids = (get(merged, path) as R[]).map((record) => `${record.id}${record.v}`).sort();
      expect(ids, path.join(".")).toEqual(["a5", "l2", "r3"]);
    }
  });
});

describe("mergeDocuments: order", () => {
  it("keeps creation order and puts both sides' new records after what they follow, the same on either device", () => {
    const base = doc([ana]);
    const one = doc([ana, ben]);
    const two = doc([ana, cleo, dan]);
    const here = mergeDocuments(base, one, two).doc;
    const there = mergeDocuments(base, two, one).doc;
    expect(names(here)).toEqual(names(there));
    expect(names(here)).toEqual(["Ana", "Ben", "Cleo", "Dan"]);
  });

  it("keeps the shopping list newest first", () => {
    const milk = { id: "s1", name: "Milk", addedAt: "2026-12-20T08:00:00.000Z" };
    const eggs = { id: "s2", name: "Eggs", addedAt: "2026-12-20T09:00:00.000Z" };
    const bread = { id: "s3", name: "Bread", addedAt: "2026-12-20T10:00:00.000Z" };
    const local = { shopping: [bread, milk] };
    const remote = { shopping: [eggs, milk] };
    const a = mergeDocuments({ shopping: [milk] }, local, remote).doc;
    const b = mergeDocuments({ shopping: [milk] }, remote, local).doc;
    expect((a.shopping as R[]).map((item) => item.name)).toEqual(["Bread", "Eggs", "Milk"]);
    expect(b.shopping).toEqual(a.shopping);
  });
});

describe("mergeDocuments: scalars and records", () => {
  it.each<[string, R, R, R, R]>([
    ["income changed locally", { monthlyIncome: 1 }, { monthlyIncome: 2 }, { monthlyIncome: 1 }, { monthlyIncome: 2 }],
    ["income changed remotely", { monthlyIncome: 1 }, { monthlyIncome: 1 }, { monthlyIncome: 3 }, { monthlyIncome: 3 }],
    ["income changed on both sides", { monthlyIncome: 1 }, { monthlyIncome: 2 }, { monthlyIncome: 3 }, { monthlyIncome: 3 }],
  ])("finances: %s", (_name, base, local, remote, expected) => {
    const merged = mergeDocuments({ finances: base }, { finances: local }, { finances: remote }).doc;
    expect(merged.finances).toEqual(expected);
  });

  it("merges the settings field by field and keeps members it does not know", () => {
    const base = { settings: { remindersAsked: false }, extra: { a: 1 } };
    const local = { settings: { remindersAsked: true }, extra: { a: 1 } };
    const remote = { settings: { remindersAsked: false, notificationsAllowed: true }, extra: { a: 1, b: 2 } };
    const merged = mergeDocuments(base, local, remote).doc;
    expect(merged).toEqual({
      settings: { remindersAsked: true, notificationsAllowed: true },
      extra: { a: 1, b: 2 },
    });
  });

  it("gives back the local document itself when the remote adds nothing", () => {
    const local = doc([ana, ben], { finances: { monthlyIncome: 2, categories: [], transactions: [] } });
    const remote = JSON.parse(JSON.stringify(local));
    expect(mergeDocuments(local, local, remote).doc).toBe(local);
  });

  it("keeps the local records that did not change as the same objects", () => {
    const local = doc([ana, ben]);
    const remote = doc([JSON.parse(JSON.stringify(ana)), { ...ben, age: "10" }]);
    const merged = mergeDocuments(local, local, remote).doc;
    expect((merged.members as R[])[0]).toBe(ana);
  });
});

describe("mergeDocuments: a list both sides share", () => {
  /** A list that counts each look at its entries. */
  function watchedList(entries: unknown[]) {
    const reads = { count: 0 };
    const list = new Proxy(entries, {
      get(target, key, receiver) {
        if (typeof key === "string" && /^\d+$/.test(key)) reads.count++;
        return Reflect.get(target, key, receiver);
      },
    });
    return { list, reads };
  }

  it("is kept as it is, without reading its entries, whatever the base holds", () => {
    const { list, reads } = watchedList([ana, ben, cleo]);
    const base = doc([ana, dan]);
    const local = doc(list, { goals: [] });
    const remote = doc(list, { goals: [{ id: "g1", title: "Swim" }] });
    // The sync has fingerprinted its own document already.
    documentHash(local);
    reads.count = 0;
    const merged = mergeDocuments(base, local, remote).doc;
    expect(merged.members).toBe(list);
    expect(merged.goals).toEqual([{ id: "g1", title: "Swim" }]);
    expect(reads.count).toBe(0);
  });

  it("still loses the duplicates a merge made", () => {
    const a = { id: "l2", choreId: "c1", memberId: "m1", date: "2026-12-20", points: 5 };
    const b = { id: "l1", choreId: "c1", memberId: "m2", date: "2026-12-20", points: 5 };
    const log = [a, b];
    const merged = mergeDocuments({ choreLog: [] }, { choreLog: log }, { choreLog: log }).doc;
    expect((merged.choreLog as R[]).map((entry) => entry.id)).toEqual(["l1"]);
  });

  it.each([
    ["the chore log", (log: unknown[]): R => ({ choreLog: log })],
    ["the transactions", (list: unknown[]): R => ({ finances: { transactions: list } })],
  ])("reads %s once: the list found without duplicates is not read again at the next merge", (_name, holding) => {
    const entries = [
      { id: "l2", choreId: "c1", memberId: "m1", date: "2026-12-20", recurringFromId: "t0" },
      { id: "l1", choreId: "c1", memberId: "m2", date: "2026-12-20", recurringFromId: "t0" },
      { id: "l3", choreId: "c2", memberId: "m1", date: "2026-12-20", recurringFromId: "t1" },
    ];
    const first = mergeDocuments(holding([]), holding(entries), holding(entries)).doc;
    const list = ((first.choreLog ?? (first.finances as R).transactions) as R[]);
    expect(list.map((entry) => entry.id)).toEqual(["l1", "l3"]);
    // The merged list, shared from then on by both sides (a watched copy stands for it here: the
    // same entries, found without duplicates when it was made).
    const { list: shared, reads } = watchedList([...list]);
    const once = mergeDocuments(holding([]), holding(shared), holding(shared)).doc;
    expect(reads.count).toBeGreaterThan(0);
    reads.count = 0;
    const again = mergeDocuments(holding([]), holding(shared), holding(shared)).doc;
    expect(reads.count).toBe(0);
    expect(again).toEqual(once);
    expect(documentHash(again)).toBe(documentHash(first));
  });
});

describe("mergeDocuments: damaged remote documents", () => {
  it.each<[string, unknown, string[]]>([
    ["members as a text", { members: "Ana, Ben", activities: [] }, ["members"]],
    ["members as a record", { members: { 0: ana }, activities: [] }, ["members"]],
    ["finances as a list", { members: [ana, ben], finances: [] }, ["finances"]],
    ["categories as a number", { members: [ana, ben], finances: { monthlyIncome: 5, categories: 4 } }, ["finances.categories"]],
    ["settings as null", { members: [ana, ben], settings: null }, ["settings"]],
    ["a top-level list", [ana], ["(document)"]],
    ["null", null, ["(document)"]],
  ])("%s contributes nothing there", (_name, remote, damaged) => {
    const local = doc([ana, ben], {
      finances: { monthlyIncome: 1, categories: [{ id: "c1", name: "Fun" }], transactions: [] },
      settings: { remindersAsked: true },
    });
    const result = mergeDocuments(local, local, remote);
    expect(result.damaged).toEqual(damaged);
    expect(names(result.doc)).toEqual(["Ana", "Ben"]);
    expect((result.doc.finances as R).categories).toEqual([{ id: "c1", name: "Fun" }]);
    expect(result.doc.settings).toEqual({ remindersAsked: true });
  });

  it("keeps the local collection when the remote document lacks it, without calling it damaged", () => {
    const local = doc([ana], { feeds: [{ id: "f1" }] });
    const result = mergeDocuments(local, local, { members: [ana, ben] });
    expect(result.damaged).toEqual([]);
    expect(result.doc.feeds).toEqual([{ id: "f1" }]);
    expect(names(result.doc)).toEqual(["Ana", "Ben"]);
  });

  it("carries entries without an id (null entries) by their content", () => {
    const result = mergeDocuments(doc([ana, null]), doc([ana, null, ben]), doc([ana, null, cleo]));
    expect(result.doc.members).toEqual([ana, null, ben, cleo]);
  });
});

describe("mergeDocuments: duplicates a merge would make", () => {
  it("keeps one recurring copy per template and date, the same one on every device", () => {
    const template = { id: "t0", date: "2026-11-01", amount: 900, recurring: "monthly" };
    const mine = { id: "t9", date: "2026-12-01", amount: 900, recurringFromId: "t0" };
    const theirs = { id: "t5", date: "2026-12-01", amount: 900, recurringFromId: "t0" };
    const other = { id: "t7", date: "2027-01-01", amount: 900, recurringFromId: "t0" };
    const base = { finances: { transactions: [template] } };
    const local = { finances: { transactions: [template, mine] } };
    const remote = { finances: { transactions: [template, theirs, other] } };
    const ids = (d: R) => ((d.finances as R).transactions as R[]).map((t) => t.id);
    expect(ids(mergeDocuments(base, local, remote).doc)).toEqual(["t0", "t5", "t7"]);
    expect(ids(mergeDocuments(base, remote, local).doc)).toEqual(["t0", "t5", "t7"]);
  });

  it("keeps one chore-log entry per chore and day", () => {
    const a = { id: "l2", choreId: "c1", memberId: "m1", date: "2026-12-20", points: 5 };
    const b = { id: "l1", choreId: "c1", memberId: "m2", date: "2026-12-20", points: 5 };
    const c = { id: "l3", choreId: "c1", memberId: "m1", date: "2026-12-21", points: 5 };
    const merged = mergeDocuments({ choreLog: [] }, { choreLog: [a, c] }, { choreLog: [b] }).doc;
    expect((merged.choreLog as R[]).map((entry) => entry.id)).toEqual(["l1", "l3"]);
  });
});
