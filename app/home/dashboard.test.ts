import { describe, expect, it } from "vitest";
import { localDateKey } from "../state/dates";
import type { Activity, Goal, Member, Reminder, Transaction } from "../state/types";
import {
  averageGoalProgress,
  birthdayLine,
  budgetTotal,
  nextReminders,
  openReminders,
  spentThisMonth,
  summaryLine,
  todaysActivities,
  upcomingBirthdays,
} from "./dashboard";

function member(id: string, birthDate?: string, name = id): Member {
  return { id, name, role: "kid", age: "", color: "#6366f1", ...(birthDate ? { birthDate } : {}) };
}

describe("upcoming birthdays", () => {
  it.each([
    // today, birth date, days to go, age to turn
    ["2026-04-30", "2019-05-01", 1, 7], // last day of a 30-day month, born on the 1st of next month
    ["2026-01-31", "2010-02-01", 1, 16], // end of a 31-day month
    ["2026-12-31", "2020-01-01", 1, 7], // year end
    ["2026-12-20", "2020-01-05", 16, 7], // across the year end
    ["2026-03-14", "2019-03-14", 0, 7], // today
    ["2026-03-01", "2015-03-29", 28, 11], // US daylight saving starts on 8 March 2026
    ["2026-03-20", "2015-04-05", 16, 11], // Europe changes on 29 March 2026
    ["2026-10-20", "1980-11-10", 21, 46], // autumn changes in both
    ["2026-02-15", "2016-02-29", 14, 10], // 29 February falls on 1 March in a common year
    ["2028-02-15", "2016-02-29", 14, 12], // and on 29 February in a leap year
    ["2026-03-01", "2016-02-29", 0, 10], // 1 March is that birthday in a common year
    ["2027-02-28", "2016-02-29", 1, 11],
    ["2026-04-01", "2000-05-01", 30, 26], // 30 days away is included
    ["2026-01-01", "2026-01-01", 0, 0], // born today: no age to turn
  ])("today %s, born %s: %i days, turning %i", (today, birthDate, daysToGo, ageToTurn) => {
    const [found] = upcomingBirthdays([member("a", birthDate)], today);
    expect(found).toMatchObject({ daysToGo, ageToTurn });
  });

  it.each([
    ["2026-04-01", "2000-05-02"], // 31 days away
    ["2026-03-02", "2016-02-29"], // just passed in a common year: next one is a year away
    ["2026-05-01", "not a date"],
    ["2026-05-01", "2019-02-30"],
    ["2026-05-01", "2019-13-01"],
    ["2026-05-01", ""],
  ])("today %s, born %s: not listed", (today, birthDate) => {
    expect(upcomingBirthdays([member("a", birthDate)], today)).toEqual([]);
  });

  it("orders by days to go and keeps the collection order on ties", () => {
    const members = [
      member("late", "2010-06-20"),
      member("none"),
      member("twinA", "2012-06-05"),
      member("soon", "2014-06-02"),
      member("twinB", "2015-06-05"),
    ];
    const ids = upcomingBirthdays(members, "2026-06-01").map((b) => b.member.id);
    expect(ids).toEqual(["soon", "twinA", "twinB", "late"]);
  });

  it("reads today from the local clock, also just after midnight and around the DST change", () => {
    // Local moments: 00:30 on the day US clocks go forward, and 23:30 on the day Europe's go back.
    const cases: Array<[Date, string, number]> = [
      [new Date(2026, 2, 8, 0, 30), "2026-03-09", 1],
      [new Date(2026, 2, 8, 0, 30), "2026-04-07", 30],
      [new Date(2026, 9, 25, 23, 30), "2026-10-26", 1],
      [new Date(2026, 9, 25, 23, 30), "2026-10-25", 0],
    ];
    for (const [now, birthday, daysToGo] of cases) {
      const birthDate = `2015${birthday.slice(4)}`;
      const [found] = upcomingBirthdays([member("a", birthDate)], localDateKey(now));
      expect(found?.daysToGo).toBe(daysToGo);
    }
  });

  it.each([
    [0, 7, "Today! - turning 7"],
    [1, 3, "Tomorrow - turning 3"],
    [30, 40, "In 30 days - turning 40"],
    [5, 0, "In 5 days"],
  ])("%i days, turning %i reads %s", (daysToGo, ageToTurn, text) => {
    expect(birthdayLine({ member: member("a"), daysToGo, ageToTurn })).toBe(text);
  });
});

function activity(id: string, day: string, time: string): Activity {
  return { id, title: id, memberId: "m", day, time, location: "", notes: "" } as Activity;
}

function reminder(id: string, datetime: string, done = false): Reminder {
  return { id, title: id, memberId: "m", datetime, done } as Reminder;
}

function expense(date: string, amount: unknown, type = "expense"): Transaction {
  return { id: date, date, type, amount, note: "" } as unknown as Transaction;
}

describe("dashboard figures", () => {
  it("lists today's activities untimed first, then by time, ties in document order", () => {
    const activities = [
      activity("late", "tue", "13:30"),
      activity("monday", "mon", "07:00"),
      activity("untimed", "tue", ""),
      activity("first8", "tue", "08:00"),
      activity("second8", "tue", "08:00"),
    ];
    expect(todaysActivities(activities, "tue").map((a) => a.id)).toEqual([
      "untimed",
      "first8",
      "second8",
      "late",
    ]);
  });

  it("counts every open reminder and lists the four due first, overdue ones leading", () => {
    const reminders = [
      reminder("r3", "2026-05-03T09:00:00.000Z"),
      reminder("done", "2026-01-01T09:00:00.000Z", true),
      reminder("r5", "2026-05-05T09:00:00.000Z"),
      reminder("lastWeek", "2026-04-24T09:00:00.000Z"),
      reminder("r2", "2026-05-02T09:00:00.000Z"),
      reminder("r6", "2026-05-06T09:00:00.000Z"),
      reminder("r4", "2026-05-04T09:00:00.000Z"),
    ];
    expect(openReminders(reminders)).toHaveLength(6);
    expect(nextReminders(reminders).map((r) => r.id)).toEqual(["lastWeek", "r2", "r3", "r4"]);
  });

  it.each([
    [[10, 15], 13],
    [[], 0],
    [[100, 0, 0], 33],
    [[1, 2], 2], // 1.5 rounds up
    [[50, undefined], 25],
    [["40", 20], 30],
  ])("goal progress %j averages %i%%", (progress, average) => {
    const goals = progress.map((p, i) => ({ id: String(i), progress: p }) as unknown as Goal);
    expect(averageGoalProgress(goals)).toBe(average);
  });

  it("adds up budgets, missing ones counting as 0", () => {
    const categories = [{ budgeted: 1200 }, { budgeted: "300.5" }, {}, { budgeted: "x" }];
    expect(budgetTotal(categories as never)).toBe(1500.5);
  });

  it.each([
    ["2026-03-01", "2026-03-01", true], // first day of this month
    ["2026-03-31", "2026-03-31", true],
    ["2026-03-15", "2026-02-28", false],
    ["2026-03-15", "2025-03-01", false], // same month a year earlier
    ["2026-03-15", "2026-04-01", false],
    ["2026-01-01", "2025-12-31", false],
  ])("today %s, expense on %s counts: %s", (today, date, counts) => {
    expect(spentThisMonth([expense(date, 40)], today)).toBe(counts ? 40 : 0);
  });

  it("counts an expense on the first of this month by the local clock in every time zone", () => {
    const justAfterMidnight = localDateKey(new Date(2026, 2, 1, 0, 5));
    const lastThing = localDateKey(new Date(2026, 2, 31, 23, 55));
    const transactions = [expense("2026-03-01", 25), expense("2025-03-01", 99)];
    expect(spentThisMonth(transactions, justAfterMidnight)).toBe(25);
    expect(spentThisMonth(transactions, lastThing)).toBe(25);
  });

  it("sums only this month's expenses, reading amounts as numbers", () => {
    const transactions = [
      expense("2026-03-02", 12.5),
      expense("2026-03-03", "7.5"),
      expense("2026-03-04", undefined),
      expense("2026-03-05", 1000, "income"),
      expense("2025-03-05", 99),
    ];
    expect(spentThisMonth(transactions, "2026-03-20")).toBe(20);
  });

  it.each([
    [0, 3, 1, "Add your family members to get started."],
    [1, 1, 1, "1 member - 1 activity - 1 goal"],
    [1, 0, 1, "1 member - 0 activities - 1 goal"],
    [4, 12, 0, "4 members - 12 activities - 0 goals"],
  ])("%i members, %i activities, %i goals: %s", (members, activities, goals, text) => {
    const fill = (n: number) => Array.from({ length: n }, (_, i) => ({ id: String(i) }));
    const doc = { members: fill(members), activities: fill(activities), goals: fill(goals) };
    expect(summaryLine(doc as never)).toBe(text);
  });
});

describe("the dashboard's figures are exact and use the page's month rule", () => {
  it.each<[string, unknown, boolean]>([
    ["2026-03-05", 10, true],
    ["2026-3-05", 10, false], // one-digit month: in no month
    ["", 10, false],
    ["   ", 10, false],
    [" 2026-03-05", 10, false],
    ["2026-03-05T08:00:00Z", 10, false],
    ["2026-02-30", 10, false],
  ])("an expense dated %j counts this month: %s", (date, amount, counts) => {
    expect(spentThisMonth([expense(date, amount)], "2026-03-20")).toBe(counts ? 10 : 0);
  });

  it.each<[unknown[], number]>([
    [[0.1, 0.2], 0.3],
    [Array.from({ length: 10 }, () => 0.1), 1],
    [[19.99, 0.01], 20],
    [[1.005], 1.01],
  ])("expenses of %j add up to exactly %d", (amounts, total) => {
    const transactions = amounts.map((amount, i) => ({ ...expense("2026-03-02", amount), id: String(i) }));
    expect(spentThisMonth(transactions, "2026-03-20")).toBe(total);
  });

  it("adds budgets in cents", () => {
    const categories = [{ budgeted: 0.1 }, { budgeted: 0.2 }];
    expect(budgetTotal(categories as never)).toBe(0.3);
  });

  it.each<[unknown[], number]>([
    [[33, 34], 34], // 33.5
    [[14.5], 15],
    [[4.35, 4.35], 4],
    [[57.5, 57.5], 58],
  ])("goal progress %j averages exactly %i%%", (progress, average) => {
    const goals = progress.map((p, i) => ({ id: String(i), progress: p }) as unknown as Goal);
    expect(averageGoalProgress(goals)).toBe(average);
  });
});
