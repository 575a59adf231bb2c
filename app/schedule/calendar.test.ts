import { describe, expect, it } from "vitest";
import { localDateKey } from "../state/dates";
import { defaultState } from "../state/defaults";
import type { Activity, FamilyState, Feed, FeedEvent, Goal, Homework, Member, Reminder } from "../state/types";
import {
  allCalendarKinds,
  calendarItems,
  itemDetail,
  itemsForDay,
  monthCount,
  monthGrid,
  shiftMonth,
  shortTime,
  type CalendarKindId,
} from "./calendar";

const ann: Member = { id: "ann", name: "Ann Lee", role: "kid", age: "11", color: "#ec4899", birthDate: "2015-03-10" };
const bo: Member = { id: "bo", name: "Bo", role: "parent", age: "", color: "#10b981" };

function activity(id: string, day: Activity["day"], time = "", memberId = "ann"): Activity {
  return { id, title: id, memberId, day, time, location: "", notes: "" };
}

/** A reminder due at the given local wall-clock time: the same local day and time in every zone. */
function reminder(id: string, y: number, m: number, d: number, h: number, min: number, done = false): Reminder {
  const datetime = new Date(y, m - 1, d, h, min).toISOString();
  return { id, memberId: "bo", title: id, datetime, repeat: "none", done };
}

function homework(id: string, dueDate: string, subjectId = "math", done = false): Homework {
  return { id, kidId: "ann", subjectId, title: id, dueDate, done };
}

function goal(id: string, targetDate: string): Goal {
  return { id, memberId: "bo", category: "health", title: id, description: "", targetDate, progress: 40, milestones: [] };
}

function feed(events: Array<Partial<FeedEvent> & { start: string }>, color = "#123abc"): Feed {
  return {
    id: "f",
    url: "https://example.com/school.ics",
    name: "School",
    color,
    lastFetched: "2026-07-01T00:00:00.000Z",
    events: events.map((event, i) => ({ id: `e${i}`, feedId: "f", title: `event ${i}`, allDay: false, ...event })),
  };
}

function doc(over: Partial<FamilyState>): FamilyState {
  return { ...defaultState(), members: [ann, bo], ...over };
}

const titles = (state: FamilyState, day: string, enabled?: ReadonlySet<CalendarKindId>) =>
  itemsForDay(state, day, enabled).map((item) => item.title);

describe("the month grid", () => {
  it("runs from the Sunday on or before the 1st for six weeks: August 2026 is 26 July to 5 September", () => {
    const grid = monthGrid("2026-08-17");
    expect(grid).toHaveLength(42);
    expect([grid[0], grid[41]]).toEqual(["2026-07-26", "2026-09-05"]);
  });

  it.each([
    ["a month starting on a Sunday", "2026-02-01", "2026-02-01", "2026-03-14"],
    ["a month starting on a Saturday", "2026-08-01", "2026-07-26", "2026-09-05"],
    ["December into January", "2026-12-31", "2026-11-29", "2027-01-09"],
    ["a leap February", "2028-02-10", "2028-01-30", "2028-03-11"],
  ])("%s", (_, anchor, first, last) => {
    const grid = monthGrid(anchor);
    expect([grid[0], grid[41]]).toEqual([first, last]);
  });

  // The months in which Europe, North America or no zone at all changes its clocks.
  it.each(["2026-03-15", "2026-04-15", "2026-10-15", "2026-11-15", "2027-03-15"])(
    "has 42 distinct consecutive days in the month of %s",
    (anchor) => {
      const grid = monthGrid(anchor);
      expect(new Set(grid).size).toBe(42);
      const dayNumber = (key: string) => Date.UTC(+key.slice(0, 4), +key.slice(5, 7) - 1, +key.slice(8, 10)) / 864e5;
      expect(grid.map((key, i) => dayNumber(key) - dayNumber(grid[0]) - i)).toEqual(Array(42).fill(0));
    },
  );

  it.each([
    ["2026-01-20", -1, "2025-12-01"],
    ["2026-12-31", 1, "2027-01-01"],
    ["2026-03-31", -1, "2026-02-01"],
    ["2026-08-05", 0, "2026-08-01"],
  ])("moves from %s by %s months to %s", (anchor, months, first) => {
    expect(shiftMonth(anchor, months)).toBe(first);
  });
});

describe("the items of a day", () => {
  it("builds activities, reminders, homework, goals, birthdays and feed events, sorted by time", () => {
    const state = doc({
      activities: [activity("Piano", "tue", "18:00"), activity("Swim", "tue")],
      reminders: [reminder("Dentist", 2026, 3, 10, 7, 30)],
      education: {
        subjects: [{ id: "math", kidId: "ann", name: "Math", color: "#6366f1" }],
        homework: [homework("Fractions", "2026-03-10")],
        grades: [],
        reading: [],
      },
      goals: [goal("Run 5k", "2026-03-10")],
      feeds: [feed([{ start: "2026-03-10", allDay: true, title: "Term starts" }])],
    });
    // 10 March 2026 is a Tuesday and Ann's birthday.
    expect(titles(state, "2026-03-10")).toEqual([
      "Swim",
      "Fractions (Math)",
      "Goal: Run 5k",
      "Ann Lee's birthday (11)",
      "Term starts",
      "Dentist",
      "Piano",
    ]);
    const [swim, , , birthday, term, dentist] = itemsForDay(state, "2026-03-10");
    expect([swim.kind, swim.time, swim.member?.id, swim.color]).toEqual(["activity", undefined, "ann", "#6366f1"]);
    expect([dentist.kind, dentist.time, dentist.member?.id, dentist.color]).toEqual(["reminder", "07:30", "bo", "#ec4899"]);
    expect([birthday.member?.id, birthday.color]).toEqual(["ann", "#8b5cf6"]);
    expect([term.kind, term.time, term.member, term.color]).toEqual(["feed", undefined, undefined, "#123abc"]);
  });

  it("lists items at 18:00, untimed and 07:30 as untimed, 07:30, 18:00", () => {
    const state = doc({
      activities: [activity("Late", "wed", "18:00")],
      goals: [goal("Untimed", "2026-03-11")],
      reminders: [reminder("Early", 2026, 3, 11, 7, 30)],
    });
    expect(titles(state, "2026-03-11")).toEqual(["Goal: Untimed", "Early", "Late"]);
  });

  it("keeps the construction order among items at the same time", () => {
    const state = doc({
      feeds: [feed([{ start: "2026-03-11T09:00:00" }])],
      reminders: [reminder("Reminder", 2026, 3, 11, 9, 0)],
      activities: [activity("Activity", "wed", "09:00")],
    });
    expect(titles(state, "2026-03-11")).toEqual(["Activity", "Reminder", "event 0"]);
  });

  it("shows done reminders and done homework, and skips records without a date", () => {
    const state = doc({
      reminders: [reminder("Done", 2026, 3, 11, 8, 0, true), { ...reminder("No date", 2026, 3, 11, 8, 0), datetime: "" }],
      education: {
        subjects: [],
        homework: [homework("Done hw", "2026-03-11", "gone", true), homework("Undated", "")],
        grades: [],
        reading: [],
      },
      goals: [goal("Someday", "")],
    });
    // The subject was deleted: no name in parentheses.
    expect(titles(state, "2026-03-11")).toEqual(["Done hw", "Done"]);
  });

  it("shows records whose member is gone without a member", () => {
    const state = doc({ members: [], activities: [activity("Swim", "wed")], goals: [goal("Run", "2026-03-11")] });
    expect(itemsForDay(state, "2026-03-11").map((item) => item.member)).toEqual([undefined, undefined]);
  });

  it("leaves out the kinds that are switched off", () => {
    const state = doc({ activities: [activity("Swim", "tue")], goals: [goal("Run", "2026-03-10")] });
    const without = (kind: CalendarKindId) => new Set([...allCalendarKinds].filter((k) => k !== kind));
    expect(titles(state, "2026-03-10", without("activity"))).toEqual(["Goal: Run", "Ann Lee's birthday (11)"]);
    expect(titles(state, "2026-03-10", without("birthday"))).toEqual(["Swim", "Goal: Run"]);
    expect(titles(state, "2026-03-10", new Set())).toEqual([]);
  });
});

describe("birthdays", () => {
  it.each([
    ["with the age in 2026", "2026-03-10", "Ann Lee's birthday (11)"],
    ["without an age in the year of birth", "2015-03-10", "Ann Lee's birthday"],
    ["not on other days", "2026-03-11", undefined],
  ])("on 10 March for a birth on 2015-03-10, %s", (_, day, title) => {
    expect(titles(doc({}), day)[0]).toBe(title);
  });

  it("puts 29 February on 1 March in common years, as the home dashboard does", () => {
    const leapling: Member = { ...bo, birthDate: "2016-02-29" };
    const state = doc({ members: [leapling] });
    expect(titles(state, "2026-03-01")).toEqual(["Bo's birthday (10)"]);
    expect(titles(state, "2026-02-28")).toEqual([]);
    expect(titles(state, "2028-02-29")).toEqual(["Bo's birthday (12)"]);
    expect(titles(state, "2028-03-01")).toEqual([]);
  });

  it("finds a birthday in the next year's days of a December grid", () => {
    const state = doc({ members: [{ ...bo, birthDate: "2010-01-02" }] });
    const byDay = calendarItems(state, monthGrid("2026-12-01"));
    expect(byDay.get("2027-01-02")?.map((item) => item.title)).toEqual(["Bo's birthday (17)"]);
  });

  it("skips birth dates that cannot be read", () => {
    const state = doc({ members: [{ ...bo, birthDate: "2010-13-02" }, { ...ann, birthDate: "" }] });
    expect([...calendarItems(state, monthGrid("2026-12-01")).values()].flat()).toEqual([]);
  });
});

describe("imported events", () => {
  // The local day and time of 2026-07-04T23:00:00Z in the zones the tests run in.
  const utcEvening: Record<string, { day: string; time: string }> = {
    "Pacific/Kiritimati": { day: "2026-07-05", time: "13:00" },
    "America/Los_Angeles": { day: "2026-07-04", time: "16:00" },
    "Asia/Tokyo": { day: "2026-07-05", time: "08:00" },
    "Europe/London": { day: "2026-07-05", time: "00:00" },
  };
  const expected = utcEvening[process.env.TZ ?? ""] ?? {
    day: `2026-07-0${new Date(Date.UTC(2026, 6, 4, 23)).getDate()}`,
    time: `${String(new Date(Date.UTC(2026, 6, 4, 23)).getHours()).padStart(2, "0")}:00`,
  };

  it.each([
    ["an all-day start on the day written", "2026-07-04", true, { day: "2026-07-04", time: undefined }],
    ["a wall-clock start on the day and at the time written", "2026-07-04T09:05:00", false, { day: "2026-07-04", time: "09:05" }],
    ["a UTC start at its local day and time", "2026-07-04T23:00:00Z", false, expected],
    ["a raw value nowhere", "20260704T090000+0200", false, null],
    ["a day that does not exist nowhere", "2026-02-30", true, null],
    ["an hour that does not exist nowhere", "2026-07-04T24:00:00", false, null],
    ["an empty start nowhere", "", false, null],
  ])("places %s", (_, start, allDay, place) => {
    const state = doc({ members: [], feeds: [feed([{ start, allDay }])] });
    const found = [...calendarItems(state, monthGrid("2026-07-01")).entries()].filter(([, items]) => items.length);
    expect(found.map(([day, [item]]) => ({ day, time: item.time }))).toEqual(place ? [place] : []);
  });

  it("shows the all-day 2026-07-04 event on 4 July and the UTC evening event at its local day", () => {
    const state = doc({
      members: [],
      feeds: [feed([{ start: "2026-07-04", allDay: true, title: "Fourth" }, { start: "2026-07-04T23:00:00Z", title: "Late" }])],
    });
    const byDay = calendarItems(state, monthGrid("2026-07-01"));
    expect(byDay.get("2026-07-04")?.[0]).toEqual({ kind: "feed", title: "Fourth", time: undefined, color: "#123abc" });
    expect(byDay.get(expected.day)?.find((item) => item.title === "Late")?.time).toBe(expected.time);
  });

  it("places UTC starts written a day outside the grid on the grid's first or last day where the zone puts them", () => {
    // 26 July to 5 September is shown; these starts are written on 25 July and 6 September.
    const starts = ["2026-07-25T12:00:00Z", "2026-09-06T03:00:00Z", "2026-07-24T23:00:00Z", "2026-09-07T00:00:00Z"];
    const state = doc({ members: [], feeds: [feed(starts.map((start) => ({ start, title: start })))] });
    const placed = [...calendarItems(state, monthGrid("2026-08-01"))].flatMap(([day, items]) =>
      items.map((item) => `${item.title} ${day}`),
    );
    const local = (start: string) => localDateKey(new Date(start));
    const shown = starts.filter((start) => local(start) >= "2026-07-26" && local(start) <= "2026-09-05");
    expect(placed).toEqual(shown.map((start) => `${start} ${local(start)}`));
    // Kiritimati (UTC+14) shows the first, Los Angeles (UTC-7) the second.
    if (process.env.TZ === "Pacific/Kiritimati") expect(shown).toEqual([starts[0]]);
    if (process.env.TZ === "America/Los_Angeles") expect(shown).toEqual([starts[1]]);
  });

  it("draws a feed in the imported colour unless its colour is #rrggbb", () => {
    for (const [colour, drawn] of [["#A1b2C3", "#A1b2C3"], ["red", "#0ea5e9"], ["#abc", "#0ea5e9"], ["", "#0ea5e9"]]) {
      const state = doc({ members: [], feeds: [feed([{ start: "2026-07-04", allDay: true }], colour)] });
      expect(itemsForDay(state, "2026-07-04")[0].color).toBe(drawn);
    }
  });
});

describe("the month count", () => {
  it("counts a Saturday activity only on the anchor month's Saturdays", () => {
    const state = doc({ members: [], activities: [activity("Football", "sat")] });
    const grid = monthGrid("2026-08-01");
    const byDay = calendarItems(state, grid);
    // The grid shows six Saturdays, 5 September among them; August has five.
    expect(grid.filter((day) => byDay.get(day)!.length > 0)).toEqual([
      "2026-08-01",
      "2026-08-08",
      "2026-08-15",
      "2026-08-22",
      "2026-08-29",
      "2026-09-05",
    ]);
    expect(monthCount(byDay, "2026-08-01")).toBe(5);
    const off = calendarItems(state, grid, new Set<CalendarKindId>(["goal"]));
    expect(monthCount(off, "2026-08-01")).toBe(0);
  });
});

describe("texts", () => {
  it.each([
    ["09:30", "9am"],
    ["12:00", "12pm"],
    ["00:15", "12am"],
    ["18:45", "6pm"],
    [undefined, ""],
  ])("shortens %s to %s", (time, short) => {
    expect(shortTime(time)).toBe(short);
  });

  it.each([
    [{ kind: "activity", title: "t", time: "09:30", member: ann, color: "" }, "9:30 Am - Activity - Ann Lee"],
    [{ kind: "goal", title: "t", color: "" }, "Goal Date"],
    [{ kind: "feed", title: "t", time: "18:00", color: "" }, "6:00 Pm - Imported"],
    [{ kind: "birthday", title: "t", member: bo, color: "" }, "Birthday - Bo"],
  ] as const)("writes the detail line %#", (item, line) => {
    expect(itemDetail(item)).toBe(line);
  });
});
