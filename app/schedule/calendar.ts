// The month calendar: the six-week grid of a month, and the items of its days gathered from every
// dated record of the document (weekly activities, reminders, homework due dates, goal target
// dates, birthdays and the events of imported feeds).
//
// Days are date keys (YYYY-MM-DD), stepped by calendar day, so a change of daylight-saving time
// never shifts the grid. Date-only values (due dates, target dates, birth dates, all-day starts)
// are compared as texts; only moments (a reminder's due time, a feed event's UTC start) are read
// through Date, to find their local day and time.
//
// The items of all 42 days are built in one pass over the records into a map from date key to
// items, so a month with ten large feeds costs one walk over their events, not one per day.

import { birthdayInYear } from "../family/members";
import { feedColor } from "./feeds";
import {
  addDays,
  formatDateKey,
  inMonthOf,
  localDateKey,
  parseDateKey,
  weekdayOfDateKey,
} from "../state/dates";
import { formatTime } from "../state/format";
import type { DateText, FamilyState, Feed, FeedEvent, Member, Reminder, TimeText } from "../state/types";
import { perBranch } from "../state/perBranch";

export type CalendarKindId = "activity" | "reminder" | "homework" | "goal" | "birthday" | "feed";

export interface CalendarKind {
  id: CalendarKindId;
  color: string;
  /** The text of its filter chip. */
  filterLabel: string;
  /** The kind as the day panel names it. */
  label: string;
}

/** The kinds of calendar items, in the order of the filter chips and of each day's construction. */
export const calendarKinds: readonly CalendarKind[] = [
  { id: "activity", color: "#6366f1", filterLabel: "Activities", label: "Activity" },
  { id: "reminder", color: "#ec4899", filterLabel: "Reminders", label: "Reminder" },
  { id: "homework", color: "#f59e0b", filterLabel: "Homework", label: "Homework" },
  { id: "goal", color: "#10b981", filterLabel: "Goal dates", label: "Goal date" },
  { id: "birthday", color: "#8b5cf6", filterLabel: "Birthdays", label: "Birthday" },
  { id: "feed", color: "#0ea5e9", filterLabel: "Imported", label: "Imported" },
];

export const allCalendarKinds: ReadonlySet<CalendarKindId> = new Set(calendarKinds.map((kind) => kind.id));

export function calendarKind(id: CalendarKindId): CalendarKind {
  return calendarKinds.find((kind) => kind.id === id)!;
}

/** One thing shown on a day; derived from the document, never stored. */
export interface CalendarItem {
  kind: CalendarKindId;
  title: string;
  /** HH:MM, 24-hour; absent for items without a time. */
  time?: TimeText;
  member?: Member;
  /** The kind's colour; for imported events the colour of their feed. */
  color: string;
}

// --- The grid ------------------------------------------------------------------------------------

export const gridDayCount = 42;

/** The 42 days shown for the month of `anchor` (any day of it): from the Sunday on or before the 1st. */
export function monthGrid(anchor: DateText): DateText[] {
  const first = anchor.slice(0, 8) + "01";
  const start = addDays(first, -sundayFirstIndex(first));
  return Array.from({ length: gridDayCount }, (_, i) => addDays(start, i));
}

const sundayFirst = ["sun", "mon", "tue", "wed", "thu", "fri", "sat"] as const;

function sundayFirstIndex(day: DateText): number {
  return sundayFirst.indexOf(weekdayOfDateKey(day));
}

/** Whether the day lies in the month of `anchor`, by the page's one month rule. */
export function inMonth(day: DateText, anchor: DateText): boolean {
  return inMonthOf(day, anchor);
}

/** The 1st of the month before (-1) or after (+1) the month of `anchor`. */
export function shiftMonth(anchor: DateText, months: number): DateText {
  const { year, month } = parseDateKey(anchor.slice(0, 8) + "01")!;
  const index = year * 12 + (month - 1) + months;
  return formatDateKey({ year: Math.floor(index / 12), month: (index % 12) + 1, day: 1 });
}

// --- Reading the records' dates ------------------------------------------------------------------

const momentPattern = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2}(\.\d{1,9})?)?(Z|[+-]\d{2}:\d{2})?$/;

/** The local day and HH:MM of a moment text; null when it is not one. */
function localDayAndTime(text: string): { day: DateText; time: TimeText } | null {
  if (!momentPattern.test(text) || !parseDateKey(text.slice(0, 10))) return null;
  const at = new Date(text);
  if (Number.isNaN(at.getTime())) return null;
  const time = `${String(at.getHours()).padStart(2, "0")}:${String(at.getMinutes()).padStart(2, "0")}`;
  return { day: localDateKey(at), time };
}

/**
 * The reminders by the local day of their moment, each with its HH:MM, in stored order; remembered
 * per reminders branch, so that paging through the months reads years of reminders only once.
 */
const remindersByDay = perBranch(function remindersByDay(
  reminders: readonly Reminder[],
): ReadonlyMap<DateText, ReadonlyArray<{ reminder: Reminder; time: TimeText }>> {
  const byDay = new Map<DateText, Array<{ reminder: Reminder; time: TimeText }>>();
  for (const reminder of reminders) {
    const at = localDayAndTime(reminder?.datetime ?? "");
    if (!at) continue;
    const list = byDay.get(at.day);
    if (list) list.push({ reminder, time: at.time });
    else byDay.set(at.day, [{ reminder, time: at.time }]);
  }
  return byDay;
});

const wallClockPattern = /^(\d{4}-\d{2}-\d{2})T(\d{2}):(\d{2}):(\d{2})$/;
const utcPattern = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$/;

/**
 * Where a feed event's start puts it: an all-day start on the day written, a local wall-clock start
 * on the day and at the time written, a UTC start on the local day and time of that moment. A start
 * that is none of these falls on no day.
 */
export function feedEventPlace(start: string): { day: DateText; time?: TimeText } | null {
  if (parseDateKey(start)) return { day: start };
  const wall = wallClockPattern.exec(start);
  if (wall) {
    const [, day, hours, minutes, seconds] = wall;
    if (!parseDateKey(day) || Number(hours) > 23 || Number(minutes) > 59 || Number(seconds) > 59) return null;
    return { day, time: `${hours}:${minutes}` };
  }
  if (utcPattern.test(start)) return localDayAndTime(start);
  return null;
}

// --- The items of the grid's days ----------------------------------------------------------------

export type CalendarDays = Map<DateText, CalendarItem[]>;

/**
 * The items of each of `days` (date keys), for the enabled kinds, each day's list in the order of
 * the day: by time as text, untimed items first, equal times in construction order (activities,
 * reminders, homework, goals, birthdays, imported events, each source in stored order).
 */
export function calendarItems(
  doc: FamilyState,
  days: readonly DateText[],
  enabled: ReadonlySet<CalendarKindId> = allCalendarKinds,
): CalendarDays {
  const byDay: CalendarDays = new Map(days.map((day) => [day, []]));
  const members = new Map(doc.members.map((member) => [member.id, member]));
  const memberOf = (id: string | undefined) => (id ? members.get(id) : undefined);
  const put = (day: DateText, item: CalendarItem) => byDay.get(day)?.push(item);
  const on = (kind: CalendarKindId) => enabled.has(kind);
  const colourOf = (kind: CalendarKindId) => calendarKind(kind).color;

  if (on("activity")) {
    const color = colourOf("activity");
    // Every day of the grid with the weekday, the neighbouring months' days included.
    const week = new Map<string, CalendarItem[]>();
    for (const activity of doc.activities) {
      const items = week.get(activity.day) ?? [];
      items.push({
        kind: "activity",
        title: activity.title,
        time: activity.time || undefined,
        member: memberOf(activity.memberId),
        color,
      });
      week.set(activity.day, items);
    }
    for (const [day, items] of byDay) items.push(...(week.get(weekdayOfDateKey(day)) ?? []));
  }

  if (on("reminder")) {
    const color = colourOf("reminder");
    const reminders = remindersByDay(doc.reminders);
    for (const day of days) {
      for (const { reminder, time } of reminders.get(day) ?? []) {
        put(day, { kind: "reminder", title: reminder.title, time, member: memberOf(reminder.memberId), color });
      }
    }
  }

  if (on("homework")) {
    const color = colourOf("homework");
    const subjects = new Map(doc.education.subjects.map((subject) => [subject.id, subject]));
    for (const homework of doc.education.homework) {
      if (!homework.dueDate || !byDay.has(homework.dueDate)) continue;
      const subject = subjects.get(homework.subjectId);
      const title = subject ? `${homework.title} (${subject.name})` : homework.title;
      put(homework.dueDate, { kind: "homework", title, member: memberOf(homework.kidId), color });
    }
  }

  if (on("goal")) {
    const color = colourOf("goal");
    for (const goal of doc.goals) {
      if (!goal.targetDate || !byDay.has(goal.targetDate)) continue;
      put(goal.targetDate, { kind: "goal", title: `Goal: ${goal.title}`, member: memberOf(goal.memberId), color });
    }
  }

  if (on("birthday")) {
    const color = colourOf("birthday");
    const years = [...new Set(days.map((day) => Number(day.slice(0, 4))))];
    for (const member of doc.members) {
      const birth = parseDateKey(member.birthDate);
      if (!birth) continue;
      for (const year of years) {
        // 29 February falls on 1 March in common years, as on the home dashboard.
        const day = formatDateKey(birthdayInYear(birth.month, birth.day, year));
        if (!byDay.has(day)) continue;
        const age = year - birth.year;
        const title = `${member.name}'s birthday${age > 0 ? ` (${age})` : ""}`;
        put(day, { kind: "birthday", title, member, color });
      }
    }
  }

  if (on("feed") && days.length > 0) {
    // A start's written date lies at most a day from its local day (zones are within 14 hours of
    // UTC), so starts written outside the days shown, give or take one, are passed over unread.
    const sorted = [...days].sort();
    const [from, to] = [addDays(sorted[0], -1), addDays(sorted[sorted.length - 1], 1)];
    for (const feed of doc.feeds) {
      const color = feedColor(feed);
      for (const event of storedEvents(feed)) {
        const start = typeof event.start === "string" ? event.start : "";
        const written = start.slice(0, 10);
        if (written < from || written > to) continue;
        const place = feedEventPlace(start);
        if (!place || !byDay.has(place.day)) continue;
        put(place.day, { kind: "feed", title: event.title, time: place.time, color });
      }
    }
  }

  for (const items of byDay.values()) {
    // Array.prototype.sort is stable: equal times keep the construction order.
    items.sort((a, b) => compareText(a.time ?? "", b.time ?? ""));
  }
  return byDay;
}

function compareText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** A feed's stored events; none when a damaged document holds something else there. */
export function storedEvents(feed: Pick<Feed, "events">): readonly FeedEvent[] {
  return Array.isArray(feed.events) ? feed.events : [];
}

/** The items of one day, in the order of the day, for the enabled kinds. */
export function itemsForDay(
  doc: FamilyState,
  day: DateText,
  enabled: ReadonlySet<CalendarKindId> = allCalendarKinds,
): CalendarItem[] {
  return calendarItems(doc, [day], enabled).get(day) ?? [];
}

/** The number of items on the days of the anchor's month (the grid's other days are not counted). */
export function monthCount(byDay: CalendarDays, anchor: DateText): number {
  let count = 0;
  for (const [day, items] of byDay) if (inMonth(day, anchor)) count += items.length;
  return count;
}

// --- Texts ---------------------------------------------------------------------------------------

/** The time on a grid chip: "9am" for 09:30, "12pm" for 12:00, "12am" for 00:15. */
export function shortTime(time: TimeText | undefined): string {
  return formatTime(time).replace(/:\d+ /, "");
}

/**
 * The day panel's line under an item's title: the time and " - " when it has one, the kind, and
 * " - " and the member's name when it has one, every word starting in upper case.
 */
export function itemDetail(item: CalendarItem): string {
  const parts = [item.time ? formatTime(item.time) : "", calendarKind(item.kind).label, item.member?.name ?? ""];
  const line = parts.filter((part) => part !== "").join(" - ");
  return line.replace(/(^|\s)(\S)/g, (_, space: string, first: string) => space + first.toUpperCase());
}
