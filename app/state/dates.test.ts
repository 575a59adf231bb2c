import { describe, expect, it } from "vitest";
import {
  inMonthOf,
  inMonthTest,
  monthOf,
  addDays,
  compareDateKeys,
  daysBetween,
  daysInMonth,
  localDateKey,
  localMidnight,
  msUntilNextLocalDay,
  parseDateKey,
  sameLocalDay,
  todayWeekday,
  weekdayOfDateKey,
  weekdays,
} from "./dates";

describe("weekdays", () => {
  it("begins on Monday", () => {
    expect(weekdays.map((d) => d.id)).toEqual(["mon", "tue", "wed", "thu", "fri", "sat", "sun"]);
    expect(weekdays.map((d) => d.label)).toEqual(["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]);
  });

  it.each([
    [new Date(2026, 2, 1, 0, 0), "sun"],
    [new Date(2026, 2, 1, 23, 59), "sun"],
    [new Date(2026, 2, 2, 12, 0), "mon"],
    [new Date(2026, 2, 7, 8, 0), "sat"],
  ] as const)("todayWeekday of %s is %s", (now, id) => {
    expect(todayWeekday(now)).toBe(id);
  });
});

describe("local days of moments", () => {
  it("writes the local calendar day, zero-padded", () => {
    expect(localDateKey(new Date(2026, 0, 5, 23, 59))).toBe("2026-01-05");
    expect(localDateKey(new Date(2026, 11, 31, 0, 0))).toBe("2026-12-31");
    expect(localDateKey(new Date(2026, 2, 9, 0, 0).getTime())).toBe("2026-03-09");
  });

  it("compares local days", () => {
    expect(sameLocalDay(new Date(2026, 2, 5, 0, 1), new Date(2026, 2, 5, 23, 59))).toBe(true);
    expect(sameLocalDay(new Date(2026, 2, 5, 23, 59), new Date(2026, 2, 6, 0, 0))).toBe(false);
  });
});

describe("the start of the next local day", () => {
  // Around the clock changes of the zones the suite runs under (America/Los_Angeles on 8 March and
  // 1 November 2026, Europe/London on 29 March and 25 October), the last moment of a year, a leap day.
  it.each([
    ["midday", new Date(2026, 5, 15, 12, 0)],
    ["a millisecond before midnight", new Date(2026, 5, 15, 23, 59, 59, 999)],
    ["midnight itself", new Date(2026, 5, 15, 0, 0)],
    ["the evening before clocks go forward (US)", new Date(2026, 2, 7, 22, 30)],
    ["the day clocks go forward (US)", new Date(2026, 2, 8, 9, 0)],
    ["the day clocks go forward (UK)", new Date(2026, 2, 29, 0, 30)],
    ["the day clocks go back (US)", new Date(2026, 10, 1, 0, 30)],
    ["the day clocks go back (UK)", new Date(2026, 9, 25, 23, 0)],
    ["new year's eve", new Date(2026, 11, 31, 18, 0)],
    ["a leap day", new Date(2028, 1, 29, 8, 0)],
  ])("%s: the wait ends on the next calendar day, not a moment sooner", (_what, moment) => {
    const wait = msUntilNextLocalDay(moment);
    const day = parseDateKey(localDateKey(moment))!;
    const next = new Date(day.year, day.month - 1, day.day + 1, 12);
    expect(localDateKey(moment.getTime() + wait)).toBe(localDateKey(next));
    expect(localDateKey(moment.getTime() + wait - 1)).toBe(localDateKey(moment));
  });
});

describe("date-only texts", () => {
  it.each([
    ["2026-03-01", { year: 2026, month: 3, day: 1 }],
    ["2024-02-29", { year: 2024, month: 2, day: 29 }],
    ["2026-02-29", null],
    ["2026-13-01", null],
    ["2026-3-1", null],
    ["2026-03-01T00:00", null],
    ["", null],
  ])("parseDateKey(%j)", (text, day) => {
    expect(parseDateKey(text)).toEqual(day);
  });

  it.each([
    ["2026-03-01", 0, "2026-03-01"],
    ["2026-02-28", 1, "2026-03-01"],
    ["2024-02-28", 1, "2024-02-29"],
    ["2026-12-31", 1, "2027-01-01"],
    ["2026-01-01", -1, "2025-12-31"],
    // Across the changes of daylight saving time in both hemispheres.
    ["2026-03-07", 7, "2026-03-14"],
    ["2026-10-25", 7, "2026-11-01"],
    ["2026-01-31", 365, "2027-01-31"],
  ])("addDays(%j, %i) is %j", (key, n, result) => {
    expect(addDays(key, n)).toBe(result);
    expect(daysBetween(key, result)).toBe(n);
  });

  it("refuses a text that is no day", () => {
    expect(() => addDays("soon", 1)).toThrow(RangeError);
  });

  it("knows the weekday and length of months", () => {
    expect(weekdayOfDateKey("2026-03-01")).toBe("sun");
    expect(weekdayOfDateKey("1970-01-01")).toBe("thu");
    expect(weekdayOfDateKey("1969-12-31")).toBe("wed");
    expect([daysInMonth(2026, 2), daysInMonth(2024, 2), daysInMonth(2026, 12)]).toEqual([28, 29, 31]);
  });

  it("orders as text", () => {
    expect(compareDateKeys("2026-03-01", "2026-10-01")).toBeLessThan(0);
    expect(compareDateKeys("2026-03-01", "2026-03-01")).toBe(0);
  });

  it("gives local midnight of the day written", () => {
    const midnight = localMidnight("2026-03-01");
    expect([midnight.getFullYear(), midnight.getMonth(), midnight.getDate(), midnight.getHours()]).toEqual([
      2026, 2, 1, 0,
    ]);
  });
});

describe("the month rule", () => {
  it.each<[unknown, string | null]>([
    ["2026-03-01", "2026-03"],
    ["2026-12-31", "2026-12"],
    ["0999-01-15", "0999-01"],
    ["2024-02-29", "2024-02"],
    ["2026-02-29", null], // no such day
    ["2026-3-05", null], // one-digit month
    ["2026-03-5", null],
    [" 2026-03-05", null],
    ["2026-03-05 ", null],
    ["2026-03-05T10:00", null],
    ["2026-03", null],
    ["", null],
    ["   ", null],
    [undefined, null],
    [null, null],
    [20260305, null],
    [{}, null],
  ])("%j belongs to the month %j", (date, month) => {
    expect(monthOf(date)).toBe(month);
  });

  it.each<[unknown, string, boolean]>([
    ["2026-03-01", "2026-03-15", true],
    ["2026-03-31", "2026-03-01", true],
    ["2026-02-28", "2026-03-01", false],
    ["2025-03-15", "2026-03-15", false],
    ["2026-3-15", "2026-03-15", false],
    ["", "2026-03-15", false],
    ["2026-03-15", "", false], // no today, no month to be in
    ["2026-03-15", "2026-3-15", false],
  ])("%j is in the month of %s: %s", (date, today, inside) => {
    expect(inMonthOf(date, today)).toBe(inside);
    expect(inMonthTest(today)(date)).toBe(inside);
  });

  it("tests many dates against one today exactly as the month rule does", () => {
    const dates: unknown[] = [
      "2026-03-01", "2026-03-31", "2026-03-32", "2026-03-00", "2026-02-29", "2024-02-29", "2026-02-28",
      "2026-03", "2026-03-", "2026-03-1", "2026-03-15T10:00", "2026-03-15 ", " 2026-03-15", "2026-3-15",
      "2025-03-15", "2026-04-01", "0999-01-15", "", null, undefined, 20260315, {}, ["2026-03-15"],
    ];
    const todays = ["2026-03-15", "2024-02-01", "2026-02-28", "0999-01-31", "2026-3-15", "2026-02-30", ""];
    for (const today of todays) {
      const inMonth = inMonthTest(today);
      for (const date of dates) expect(inMonth(date), `${JSON.stringify(date)} in ${today}`).toBe(inMonthOf(date, today));
    }
  });

  it("puts the first and last local moments of a month in that month, in every time zone", () => {
    for (const moment of [new Date(2026, 2, 1, 0, 0, 1), new Date(2026, 2, 31, 23, 59, 59)]) {
      expect(monthOf(localDateKey(moment))).toBe("2026-03");
    }
  });
});
