import { describe, expect, it } from "vitest";
import { defaultState } from "../state/defaults";
import { localDateKey } from "../state/dates";
import type { Chore, ChoreLogEntry, FamilyState, Member, WeekdayId } from "../state/types";
import {
  canSaveChore,
  choreSummary,
  formatPoints,
  isDueToday,
  isDoneToday,
  leaderboard,
  memberPoints,
  memberStreak,
  newChore,
  pointsText,
  readPoints,
  removeChore,
  saveChore,
  scheduleText,
  todaysChores,
  toggleChore,
  toggleDay,
} from "./chores";

const member = (id: string): Member => ({ id, name: id, role: "kid", age: "", color: "#6366f1" });
const ann = member("ann");
const bo = member("bo");
const cy = member("cy");

function chore(id: string, extra: Partial<Chore> = {}): Chore {
  return { id, title: id, assigneeId: "ann", recurrence: "daily", days: [], points: 1, notes: "", ...extra };
}

function entry(memberId: string, date: string, points = 1, choreId = "c"): ChoreLogEntry {
  return { id: `${memberId}-${date}-${choreId}`, choreId, memberId, date, points };
}

function doc(chores: Chore[], choreLog: ChoreLogEntry[] = [], members = [ann, bo]): FamilyState {
  return { ...defaultState(), members, chores, choreLog };
}

describe("isDueToday", () => {
  // 2026-03-11 is a Wednesday.
  const today = "2026-03-11";
  it.each([
    ["daily", chore("c"), true],
    ["weekly on Wednesday", chore("c", { recurrence: "weekly", days: ["mon", "wed"] }), true],
    ["weekly on other days", chore("c", { recurrence: "weekly", days: ["mon", "thu"] }), false],
    ["weekly without days", chore("c", { recurrence: "weekly", days: [] }), false],
    ["once today", chore("c", { recurrence: "once", dueDate: today }), true],
    ["once yesterday", chore("c", { recurrence: "once", dueDate: "2026-03-10" }), false],
    ["once without a date", chore("c", { recurrence: "once" }), false],
    ["of an unknown kind", chore("c", { recurrence: "fortnightly" as Chore["recurrence"] }), false],
  ])("a chore %s: %s", (_, c, due) => {
    expect(isDueToday(c, today)).toBe(due);
  });

  it("steps through a week by calendar days, whatever the zone", () => {
    const week: WeekdayId[] = ["mon", "tue", "wed", "thu", "fri", "sat", "sun"];
    const dueOn = (day: string) =>
      week.filter((d) => isDueToday(chore("c", { recurrence: "weekly", days: [d] }), day));
    // Across the US change on 8 March and the European one on 29 March.
    expect(dueOn("2026-03-08")).toEqual(["sun"]);
    expect(dueOn("2026-03-09")).toEqual(["mon"]);
    expect(dueOn("2026-03-29")).toEqual(["sun"]);
    expect(dueOn("2026-03-30")).toEqual(["mon"]);
    expect(dueOn("2028-02-29")).toEqual(["tue"]);
  });
});

describe("memberStreak", () => {
  it.each([
    ["yesterday and the day before, not today", ["2026-03-10", "2026-03-09"], "2026-03-11", 0],
    ["with today as well", ["2026-03-11", "2026-03-10", "2026-03-09"], "2026-03-11", 3],
    ["with a gap", ["2026-03-11", "2026-03-09"], "2026-03-11", 1],
    ["across 8 March 2026 (the US change)", ["2026-03-07", "2026-03-08", "2026-03-09"], "2026-03-09", 3],
    ["across 29 March 2026 (the European change)", ["2026-03-28", "2026-03-29", "2026-03-30"], "2026-03-30", 3],
    ["from 31 December to 1 January", ["2026-12-30", "2026-12-31", "2027-01-01"], "2027-01-01", 3],
    ["through 29 February 2028", ["2028-02-28", "2028-02-29", "2028-03-01"], "2028-03-01", 3],
    ["from 28 February to 1 March 2027", ["2027-02-28", "2027-03-01"], "2027-03-01", 2],
    ["two chores on one day count one day", ["2026-03-11", "2026-03-11"], "2026-03-11", 1],
  ])("%s", (_, dates, today, streak) => {
    const log = dates.map((date, i) => entry("ann", date, 1, `c${i}`));
    expect(memberStreak("ann", [...log, entry("bo", "2026-03-10")], today)).toBe(streak);
  });

  it("counts only the member's own completions", () => {
    expect(memberStreak("bo", [entry("ann", "2026-03-11")], "2026-03-11")).toBe(0);
  });

  it("counts today as the local day, also near midnight", () => {
    const lateEvening = new Date(2026, 2, 8, 23, 59);
    const afterMidnight = new Date(2026, 2, 9, 0, 1);
    const log = [entry("ann", localDateKey(lateEvening))];
    expect(memberStreak("ann", log, localDateKey(lateEvening))).toBe(1);
    expect(memberStreak("ann", log, localDateKey(afterMidnight))).toBe(0);
  });
});

describe("toggling and points", () => {
  const today = "2026-03-11";

  it("ticks and unticks on the same day, leaving no entry and no points", () => {
    const start = doc([chore("c", { points: 3 })]);
    const ticked = toggleChore("c", today, "e1")(start);
    expect(ticked.choreLog).toEqual([{ id: "e1", choreId: "c", memberId: "ann", date: today, points: 3 }]);
    expect(isDoneToday("c", ticked.choreLog, today)).toBe(true);
    expect(memberPoints("ann", ticked.choreLog)).toBe(3);
    const cleared = toggleChore("c", today, "e2")(ticked);
    expect(cleared.choreLog).toEqual([]);
    expect(memberPoints("ann", cleared.choreLog)).toBe(0);
  });

  it("ticks for the day it is given: a click after midnight never clears yesterday's tick", () => {
    const yesterday = toggleChore("c", "2026-03-10", "e1")(doc([chore("c")]));
    const next = toggleChore("c", today, "e2")(yesterday);
    expect(next.choreLog.map((e) => e.date)).toEqual(["2026-03-10", today]);
  });

  it("keeps a reassigned chore's points with the first member; clearing removes that entry; ticking again credits the new one", () => {
    let state = toggleChore("c", today, "e1")(doc([chore("c", { points: 2 })]));
    state = saveChore({ ...state.chores[0], assigneeId: "bo" })(state);
    expect([memberPoints("ann", state.choreLog), memberPoints("bo", state.choreLog)]).toEqual([2, 0]);
    state = toggleChore("c", today, "e2")(state);
    expect(state.choreLog).toEqual([]);
    state = toggleChore("c", today, "e3")(state);
    expect([memberPoints("ann", state.choreLog), memberPoints("bo", state.choreLog)]).toEqual([0, 2]);
  });

  it("raising a chore's points from 1 to 5 does not change points already earned", () => {
    let state = toggleChore("c", "2026-03-10", "e1")(doc([chore("c", { points: 1 })]));
    state = saveChore({ ...state.chores[0], points: 5 })(state);
    expect(memberPoints("ann", state.choreLog)).toBe(1);
    state = toggleChore("c", today, "e2")(state);
    expect(memberPoints("ann", state.choreLog)).toBe(6);
  });

  it("removing a chore takes every point it earned away", () => {
    const state = doc(
      [chore("c"), chore("d")],
      [entry("ann", "2026-03-09", 1, "c"), entry("bo", "2026-03-10", 2, "c"), entry("ann", "2026-03-10", 4, "d")],
    );
    const removed = removeChore("c")(state);
    expect(removed.chores.map((c) => c.id)).toEqual(["d"]);
    expect([memberPoints("ann", removed.choreLog), memberPoints("bo", removed.choreLog)]).toEqual([4, 0]);
    expect(state.choreLog).toHaveLength(3);
  });

  it("does nothing for a chore that is gone", () => {
    const state = doc([]);
    expect(toggleChore("gone", today, "e")(state)).toBe(state);
  });

  it("sums points read as numbers, a missing value counting 0", () => {
    const log = [entry("ann", today, 1.5), { ...entry("ann", "2026-03-10"), points: undefined as unknown as number }];
    expect(memberPoints("ann", log)).toBe(1.5);
  });
});

describe("the leaderboard", () => {
  it("orders by points, equal points in member order, with streaks", () => {
    const log = [entry("cy", "2026-03-11", 3), entry("bo", "2026-03-10", 2), entry("ann", "2026-03-09", 2)];
    const board = leaderboard([ann, bo, cy], log, "2026-03-11");
    expect(board.map((e) => [e.member.id, e.points, e.streak])).toEqual([
      ["cy", 3, 1],
      ["ann", 2, 0],
      ["bo", 2, 0],
    ]);
  });

  it("gives a removed member's points to nobody", () => {
    const board = leaderboard([bo], [entry("ann", "2026-03-11", 9)], "2026-03-11");
    expect(board.map((e) => e.points)).toEqual([0]);
  });
});

describe("today's chores", () => {
  it("groups due chores by member in member order, counts done ones, and lists unassigned ones", () => {
    const today = "2026-03-11";
    const chores = [
      chore("b1", { assigneeId: "bo" }),
      chore("a1"),
      chore("gone", { assigneeId: "removed" }),
      chore("a-not-due", { recurrence: "weekly", days: ["mon"] }),
      chore("a2"),
    ];
    const groups = todaysChores(chores, [ann, bo, cy], [entry("ann", today, 1, "a2")], today);
    expect(groups.byMember.map((g) => [g.member.id, g.chores.map((c) => c.id), g.done])).toEqual([
      ["ann", ["a1", "a2"], 1],
      ["bo", ["b1"], 0],
    ]);
    expect(groups.unassigned.map((c) => c.id)).toEqual(["gone"]);
  });
});

describe("texts", () => {
  it.each([
    [1, "1 pt"],
    [0, "0 pts"],
    [2, "2 pts"],
    [1.5, "1.5 pts"],
    [0.1 + 0.2, "0.3 pts"],
    [1 / 3, "0.33 pts"],
    [1.004, "1 pt"],
  ])("%d points read %s", (points, text) => {
    expect(pointsText(points)).toBe(text);
  });

  it("shows leaderboard points with at most two decimals", () => {
    expect(formatPoints(10 / 3)).toBe("3.33");
    expect(formatPoints(-0.001)).toBe("0");
  });

  it.each([
    [chore("c"), "Every day"],
    [chore("c", { recurrence: "weekly", days: ["wed", "mon"] }), "Wed, Mon"],
    [chore("c", { recurrence: "weekly", days: [] }), "Weekly"],
    [chore("c", { recurrence: "once", dueDate: "2026-03-05" }), "Due Mar 5, 2026"],
    [chore("c", { recurrence: "once" }), "One-time"],
  ])("schedule of %o reads %s", (c, text) => {
    expect(scheduleText(c, "en-US")).toBe(text);
  });

  it("joins schedule and points in the summary", () => {
    expect(choreSummary(chore("c", { points: 2 }), "en-US")).toBe("Every day • 2 pts");
  });
});

describe("the editor's rules", () => {
  it("switching every day off, then Wednesday and Monday on, reads Wed, Mon", () => {
    let days = newChore("c", [ann]).days;
    for (const day of [...days]) days = toggleDay(days, day);
    expect(days).toEqual([]);
    days = toggleDay(toggleDay(days, "wed"), "mon");
    expect(scheduleText(chore("c", { recurrence: "weekly", days }))).toBe("Wed, Mon");
  });

  it("switching Monday off and on again in the default list moves it to the end", () => {
    const days = toggleDay(toggleDay(newChore("c", [ann]).days, "mon"), "mon");
    expect(days).toEqual(["tue", "wed", "thu", "fri", "sat", "sun", "mon"]);
  });

  it("starts a new chore daily, for the first member, with one point and all days", () => {
    expect(newChore("n", [bo, ann])).toEqual({
      id: "n",
      title: "",
      assigneeId: "bo",
      recurrence: "daily",
      days: ["mon", "tue", "wed", "thu", "fri", "sat", "sun"],
      points: 1,
      notes: "",
    });
    expect(newChore("n", []).assigneeId).toBe("");
  });

  it.each([
    ["", 0],
    ["  ", 0],
    ["3", 3],
    ["2.5", 2.5],
    ["abc", 0],
    ["-", 0],
    ["1.", 1],
  ])("points typed %j store %d", (text, points) => {
    expect(readPoints(text)).toBe(points);
  });

  it("may save with a trimmed title and an assignee", () => {
    expect(canSaveChore(chore("c", { title: "  " }))).toBe(false);
    expect(canSaveChore(chore("c", { assigneeId: "" }))).toBe(false);
    expect(canSaveChore(chore("c", { title: " Bed " }))).toBe(true);
  });

  it("saves in place, keeps days and due date across recurrence changes", () => {
    const state = doc([chore("a"), chore("b")]);
    const edited = saveChore({ ...state.chores[0], recurrence: "once", days: ["fri"], dueDate: "2026-04-01" })(state);
    const back = saveChore({ ...edited.chores[0], recurrence: "weekly" })(edited);
    expect(back.chores.map((c) => c.id)).toEqual(["a", "b"]);
    expect(back.chores[0]).toMatchObject({ recurrence: "weekly", days: ["fri"], dueDate: "2026-04-01" });
  });
});
