import { describe, expect, it } from "vitest";
import { defaultState } from "../state/defaults";
import type { FamilyState, Goal, Member, Milestone } from "../state/types";
import {
  averageGoalProgress,
  canSaveGoal,
  deleteGoal,
  goalCategoryOf,
  goalGroups,
  isGoalDone,
  isGoalOverdue,
  milestoneProgress,
  milestonesOf,
  newGoal,
  saveGoal,
  setProgress,
  toggleMilestone,
} from "./goals";

function goal(fields: Partial<Goal>): Goal {
  return { ...newGoal("g", []), memberId: "m1", title: "Goal", ...fields };
}

function milestones(done: boolean[]): Milestone[] {
  return done.map((d, i) => ({ id: `s${i + 1}`, title: `Step ${i + 1}`, done: d }));
}

function docWith(goals: Goal[]): FamilyState {
  return { ...defaultState(), goals };
}

const member = (id: string): Member => ({ id, name: id, role: "parent", age: "", color: "#6366f1" });

describe("goal categories", () => {
  it.each([
    ["financial", "Financial", "#10b981"],
    ["career", "Career", "#6366f1"],
    ["education", "Education", "#f59e0b"],
    ["health", "Health", "#ec4899"],
    ["personal", "Personal", "#06b6d4"],
    ["hobby", "Personal", "#06b6d4"],
    [undefined, "Personal", "#06b6d4"],
  ])("%j shows as %s in %s", (id, label, color) => {
    expect(goalCategoryOf(id)).toMatchObject({ label, color });
  });
});

describe("milestone progress", () => {
  it.each([
    [[true, false, false], 33],
    [[true, true, false], 67],
    [[true, true, true], 100],
    [[false, false], 0],
    [[...Array(23).fill(true), ...Array(17).fill(false)], 58],
    [[true, false, false, false, false, false, false, false], 13],
  ])("%j gives %i", (done, expected) => {
    expect(milestoneProgress(milestones(done))).toBe(expected);
  });

  it("gives nothing without milestones", () => {
    expect(milestoneProgress([])).toBeNull();
  });

  it("ticks one, two, three of three, then unticks one: 33, 67, 100 and done, 67", () => {
    let doc = docWith([goal({ milestones: milestones([false, false, false]) })]);
    const seen: Array<[number, boolean]> = [];
    for (const id of ["s1", "s2", "s3", "s2"]) {
      doc = toggleMilestone("g", id)(doc);
      seen.push([doc.goals[0].progress, isGoalDone(doc.goals[0])]);
    }
    expect(seen).toEqual([
      [33, false],
      [67, false],
      [100, true],
      [67, false],
    ]);
  });

  it("replaces a slider value at the next toggle: 80, then two of four done gives 50", () => {
    let doc = docWith([goal({ milestones: milestones([true, false, false, false]) })]);
    doc = setProgress("g", 80)(doc);
    expect(doc.goals[0].progress).toBe(80);
    doc = toggleMilestone("g", "s2")(doc);
    expect(doc.goals[0].progress).toBe(50);
  });

  it("leaves a goal without milestones, or an unknown milestone, as it was", () => {
    const doc = docWith([goal({ progress: 40, milestones: undefined as unknown as Milestone[] })]);
    expect(toggleMilestone("g", "s1")(doc)).toBe(doc);
    expect(milestonesOf(doc.goals[0])).toEqual([]);
    expect(toggleMilestone("nope", "s1")(doc)).toBe(doc);
  });

  it("changes only the toggled goal's milestones and progress", () => {
    const other = goal({ id: "other" });
    const doc = docWith([goal({ milestones: milestones([false, false]) }), other]);
    const after = toggleMilestone("g", "s1")(doc);
    expect(after.goals[1]).toBe(other);
    expect(after.goals[0]).toEqual({ ...doc.goals[0], progress: 50, milestones: milestones([true, false]) });
    expect(doc.goals[0].milestones[0].done).toBe(false);
  });
});

describe("setProgress", () => {
  it.each([
    [55, 55],
    [0, 0],
    [100, 100],
    [120, 100],
    [-3, 0],
    [Number.NaN, 0],
  ])("the slider at %s stores %s", (value, stored) => {
    expect(setProgress("g", value)(docWith([goal({ progress: 10 })])).goals[0].progress).toBe(stored);
  });

  it("returns the very same document when the value does not change", () => {
    const doc = docWith([goal({ progress: 30 })]);
    expect(setProgress("g", 30)(doc)).toBe(doc);
  });
});

describe("isGoalOverdue", () => {
  const today = "2026-12-14";
  it.each([
    ["a target date of today at 40 %", "2026-12-14", 40, true],
    ["a target date of tomorrow", "2026-12-15", 40, false],
    ["a past target date at 99 %", "2026-01-01", 99, true],
    ["a past target date at 100 %", "2026-01-01", 100, false],
    ["no target date", "", 0, false],
    ["a target date that is no calendar day", "someday", 0, false],
  ])("%s: %s", (_, targetDate, progress, overdue) => {
    expect(isGoalOverdue({ targetDate, progress }, today)).toBe(overdue);
  });

  it("turns overdue on the target date, not on the day before, whatever the time zone", () => {
    // The rule sees only calendar-day texts; the caller's today comes from localDateKey.
    expect(isGoalOverdue({ targetDate: "2026-03-29", progress: 0 }, "2026-03-28")).toBe(false);
    expect(isGoalOverdue({ targetDate: "2026-03-29", progress: 0 }, "2026-03-29")).toBe(true);
  });
});

describe("goalGroups", () => {
  const members = [member("ann"), member("bo"), member("cy")];
  const goals = [
    goal({ id: "1", memberId: "bo" }),
    goal({ id: "2", memberId: "ann" }),
    goal({ id: "3", memberId: "gone" }),
    goal({ id: "4", memberId: "bo" }),
    goal({ id: "5", memberId: "" }),
  ];
  const shape = (groups: ReturnType<typeof goalGroups>) =>
    groups.map((group) => [group.member?.id ?? "Other", group.goals.map(({ id }) => id)]);

  it.each([
    ["everyone", "everyone", [["ann", ["2"]], ["bo", ["1", "4"]], ["Other", ["3", "5"]]]],
    ["one member", { memberId: "bo" }, [["bo", ["1", "4"]]]],
    ["a member without goals", { memberId: "cy" }, []],
    ["a member removed meanwhile", { memberId: "gone" }, [["Other", ["3"]]]],
  ] as const)("with the filter on %s", (_, filter, expected) => {
    expect(shape(goalGroups(goals, members, filter))).toEqual(expected);
  });
});

describe("averageGoalProgress", () => {
  it.each([
    [[], 0],
    [[10, 15], 13],
    [[33, 34], 34],
    [[100], 100],
    [[undefined, 50], 25],
  ])("of %j is %i", (progress, expected) => {
    expect(averageGoalProgress(progress.map((p) => ({ progress: p as number })))).toBe(expected);
  });
});

describe("the editor's rules and changes", () => {
  it("starts a new goal as a personal goal of the first member", () => {
    expect(newGoal("n", [member("ann"), member("bo")])).toEqual({
      id: "n",
      memberId: "ann",
      category: "personal",
      title: "",
      description: "",
      targetDate: "",
      progress: 0,
      milestones: [],
    });
    expect(newGoal("n", []).memberId).toBe("");
  });

  it.each([
    ["Save", "m1", true],
    ["   ", "m1", false],
    ["Save", "", false],
  ])("title %j for %j may be saved: %s", (title, memberId, expected) => {
    expect(canSaveGoal({ title, memberId })).toBe(expected);
  });

  it("saves in place or at the end, and deletes", () => {
    const doc = docWith([goal({ id: "a" }), goal({ id: "b" })]);
    expect(saveGoal(goal({ id: "a", title: "Edited" }))(doc).goals.map(({ id, title }) => `${id}:${title}`)).toEqual([
      "a:Edited",
      "b:Goal",
    ]);
    expect(saveGoal(goal({ id: "c" }))(doc).goals.map(({ id }) => id)).toEqual(["a", "b", "c"]);
    expect(deleteGoal("a")(doc).goals.map(({ id }) => id)).toEqual(["b"]);
  });
});
