import { describe, expect, it } from "vitest";
import { defaultState } from "./defaults";
import { changeById, changeList, removeById, removeIn, upsertById, upsertIn } from "./records";
import type { FamilyState, Goal, Homework, Milestone, Transaction } from "./types";

interface Row {
  id: string;
  text: string;
}

const row = (id: string, text = id): Row => ({ id, text });

describe("upsertById", () => {
  it.each([
    ["into an empty list appends", [], row("a", "new"), ["a:new"]],
    ["a new id appends at the end", [row("a"), row("b")], row("c", "new"), ["a:a", "b:b", "c:new"]],
    ["the first record keeps its place", [row("a"), row("b")], row("a", "edit"), ["a:edit", "b:b"]],
    [
      "a record in the middle keeps its place",
      [row("a"), row("b"), row("c")],
      row("b", "edit"),
      ["a:a", "b:edit", "c:c"],
    ],
    ["the last record keeps its place", [row("a"), row("b")], row("b", "edit"), ["a:a", "b:edit"]],
  ])("saving %s", (_, list: Row[], record, expected) => {
    const before = structuredClone(list);
    const after = upsertById(list, record);
    expect(after.map((r) => `${r.id}:${r.text}`)).toEqual(expected);
    expect(list).toEqual(before);
    expect(after).not.toBe(list);
  });

  it("keeps the untouched records as the same objects and puts in the record given", () => {
    const list = [row("a"), row("b")];
    const edited = row("b", "edit");
    const after = upsertById(list, edited);
    expect(after[0]).toBe(list[0]);
    expect(after[1]).toBe(edited);
  });
});

describe("removeById", () => {
  it.each([
    ["a", ["b", "c"]],
    ["b", ["a", "c"]],
    ["missing", ["a", "b", "c"]],
  ])("removing %j leaves %j", (id, expected) => {
    const list = [row("a"), row("b"), row("c")];
    expect(removeById(list, id).map((r) => r.id)).toEqual(expected);
    expect(list).toHaveLength(3);
  });
});

describe("records in nested lists", () => {
  const milestone = (id: string, done = false): Milestone => ({ id, title: id, done });
  const goal = (id: string, milestones: Milestone[]): Goal => ({
    id,
    memberId: "",
    category: "personal",
    title: id,
    description: "",
    targetDate: "",
    progress: 0,
    milestones,
  });
  const transaction = (id: string, amount: number): Transaction =>
    ({ id, type: "expense", amount, date: "2026-03-01", note: "" });
  const homework = (id: string): Homework => ({ id, kidId: "", subjectId: "", title: id, dueDate: "", done: false });

  const doc: FamilyState = {
    ...defaultState(),
    goals: [goal("g1", [milestone("m1"), milestone("m2")]), goal("g2", [])],
  };

  it("saves a transaction into finances, sharing every other branch", () => {
    const saved = transaction("t1", 12.5);
    const next = { ...doc, finances: upsertIn(doc.finances, "transactions", saved) };
    expect(next.finances.transactions).toEqual([saved]);
    expect(next.finances.categories).toBe(doc.finances.categories);
    expect(next.goals).toBe(doc.goals);
    expect(doc.finances.transactions).toEqual([]);
  });

  it.each<[string, (d: FamilyState) => FamilyState, string[]]>([
    ["adds homework", (d) => ({ ...d, education: upsertIn(d.education, "homework", homework("h1")) }), ["h1"]],
    [
      "removes homework",
      (d) => ({
        ...d,
        education: removeIn(upsertIn(d.education, "homework", homework("h1")), "homework", "h1"),
      }),
      [],
    ],
  ])("%s", (_name, change, ids) => {
    const next = change(doc);
    expect(next.education.homework.map((h) => h.id)).toEqual(ids);
    expect(next.education.subjects).toBe(doc.education.subjects);
  });

  it.each<[string, (g: Goal) => Goal, string[]]>([
    ["ticks a milestone in its place", (g) => upsertIn(g, "milestones", milestone("m1", true)), ["m1:done", "m2"]],
    ["appends a new milestone", (g) => upsertIn(g, "milestones", milestone("m3")), ["m1", "m2", "m3"]],
    ["removes a milestone", (g) => removeIn(g, "milestones", "m1"), ["m2"]],
  ])("%s of one goal, leaving the other goal the same object", (_name, change, shown) => {
    const next = changeById(doc.goals, "g1", change);
    expect(next[0].milestones.map((m) => (m.done ? `${m.id}:done` : m.id))).toEqual(shown);
    expect(next[1]).toBe(doc.goals[1]);
    expect(doc.goals[0].milestones).toHaveLength(2);
  });

  it("changes nothing when no record has the id, returning the very same list", () => {
    expect(changeById(doc.goals, "nobody", () => goal("x", []))).toBe(doc.goals);
    expect(changeById(doc.goals, "g1", (g) => g)).toBe(doc.goals);
  });

  it.each<[string, unknown]>([
    ["missing", undefined],
    ["null", null],
    ["an object", { m1: true }],
    ["a text", "m1"],
  ])("treats a damaged list (%s) as empty", (_name, damaged) => {
    const broken = { ...goal("g", []), milestones: damaged } as unknown as Goal;
    expect(upsertIn(broken, "milestones", milestone("m1")).milestones).toEqual([milestone("m1")]);
    expect(removeIn(broken, "milestones", "m1").milestones).toEqual([]);
    expect(changeList(broken, "milestones", (list) => list).milestones).toEqual([]);
  });
});
