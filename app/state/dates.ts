// Weekdays and calendar days. Date-only texts (YYYY-MM-DD) are calendar days: they are read as the numbers
// written and never parsed as moments, so they mean the same day in every time zone.
import type { DateText, WeekdayId } from "./types";

export interface Weekday {
  id: WeekdayId;
  label: string;
}

/** The week, Monday first. */
export const weekdays: readonly Weekday[] = [
  { id: "mon", label: "Mon" },
  { id: "tue", label: "Tue" },
  { id: "wed", label: "Wed" },
  { id: "thu", label: "Thu" },
  { id: "fri", label: "Fri" },
  { id: "sat", label: "Sat" },
  { id: "sun", label: "Sun" },
];

/** Weekday ids in Date.getDay() order: Sunday is 0. */
const byJsDay: readonly WeekdayId[] = ["sun", "mon", "tue", "wed", "thu", "fri", "sat"];

/** The weekday id of the local day of `now`. */
export function todayWeekday(now: Date = new Date()): WeekdayId {
  return byJsDay[now.getDay()];
}

function pad2(n: number): string {
  return String(n).padStart(2, "0");
}

/** YYYY-MM-DD of the local calendar day on which the moment falls. */
export function localDateKey(moment: Date | number = new Date()): DateText {
  const d = typeof moment === "number" ? new Date(moment) : moment;
  return formatDateKey({ year: d.getFullYear(), month: d.getMonth() + 1, day: d.getDate() });
}

/**
 * Milliseconds from the moment to the start of the next local calendar day (its first local moment,
 * which is not midnight on a day whose clocks go forward at midnight); at least 1.
 */
export function msUntilNextLocalDay(moment: Date | number = new Date()): number {
  const d = typeof moment === "number" ? new Date(moment) : moment;
  const next = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1, 0, 0, 0, 0);
  return Math.max(1, next.getTime() - d.getTime());
}

/** Whether two moments fall on the same local calendar day. */
export function sameLocalDay(a: Date | number, b: Date | number): boolean {
  return localDateKey(a) === localDateKey(b);
}

/** A calendar day as its numbers; `month` is 1 to 12. */
export interface CalendarDay {
  year: number;
  month: number;
  day: number;
}

const dateKeyPattern = /^(\d{4})-(\d{2})-(\d{2})$/;

/** Reads "YYYY-MM-DD"; null for anything else, including days that do not exist (2026-02-30). */
export function parseDateKey(text: string | null | undefined): CalendarDay | null {
  const match = dateKeyPattern.exec(text ?? "");
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  return { year, month, day };
}

/** Whether the text is a real calendar day written YYYY-MM-DD. */
export function isDateKey(text: string | null | undefined): text is DateText {
  return parseDateKey(text) !== null;
}

/**
 * The month a date belongs to, as "YYYY-MM"; null for a date not written YYYY-MM-DD (a blank, a
 * one-digit month, a moment with a time, a day that does not exist). The page's one month rule.
 */
export function monthOf(date: unknown): string | null {
  return typeof date === "string" && isDateKey(date) ? date.slice(0, 7) : null;
}

/** Whether `date` lies in the month of `today` (both YYYY-MM-DD); a date in no month never does. */
export function inMonthOf(date: unknown, today: DateText): boolean {
  const month = monthOf(date);
  return month !== null && month === monthOf(today);
}

/**
 * `inMonthOf` for many dates and one `today`: the month of `today` is read once, and only a date
 * that starts with it is read whole (a YYYY-MM-DD date lies in a month when it is a real day and
 * starts with that month's YYYY-MM), so a long list of other months' dates costs a comparison each.
 */
export function inMonthTest(today: DateText): (date: unknown) => boolean {
  const month = monthOf(today);
  if (month === null) return () => false;
  return (date) => typeof date === "string" && date.startsWith(month) && isDateKey(date);
}

export function formatDateKey({ year, month, day }: CalendarDay): DateText {
  return `${String(year).padStart(4, "0")}-${pad2(month)}-${pad2(day)}`;
}

/** Number of days in a month (month 1 to 12). */
export function daysInMonth(year: number, month: number): number {
  // Day 0 of the next month is the last day of this one; plain calendar arithmetic, no time zone.
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}

// Calendar arithmetic counts days since 1970-01-01 on the proleptic Gregorian calendar. The UTC functions
// are used only as a day counter here; no moment is ever derived from a day.
function dayNumber({ year, month, day }: CalendarDay): number {
  return Math.round(Date.UTC(year, month - 1, day) / 86_400_000);
}

function fromDayNumber(n: number): CalendarDay {
  const d = new Date(n * 86_400_000);
  return { year: d.getUTCFullYear(), month: d.getUTCMonth() + 1, day: d.getUTCDate() };
}

function requireDay(key: DateText): CalendarDay {
  const day = parseDateKey(key);
  if (!day) throw new RangeError(`Not a calendar day: ${JSON.stringify(key)}`);
  return day;
}

/** The day `days` after (or before, when negative) the given one. Throws on a text that is no day. */
export function addDays(key: DateText, days: number): DateText {
  return formatDateKey(fromDayNumber(dayNumber(requireDay(key)) + days));
}

/** Whole days from `from` to `to` (negative when `to` is earlier). */
export function daysBetween(from: DateText, to: DateText): number {
  return dayNumber(requireDay(to)) - dayNumber(requireDay(from));
}

/** Orders two date-only texts: negative, 0 or positive. YYYY-MM-DD compares correctly as text. */
export function compareDateKeys(a: DateText, b: DateText): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** The weekday id of a calendar day. */
export function weekdayOfDateKey(key: DateText): WeekdayId {
  // 1970-01-01 was a Thursday (getDay 4).
  const n = dayNumber(requireDay(key));
  return byJsDay[(((n + 4) % 7) + 7) % 7];
}

/** The local calendar day of a Date, as numbers. */
export function localCalendarDay(moment: Date): CalendarDay {
  return { year: moment.getFullYear(), month: moment.getMonth() + 1, day: moment.getDate() };
}

/** Local midnight at the start of a calendar day (for drawing a day with Intl or comparing with moments). */
export function localMidnight(key: DateText): Date {
  const { year, month, day } = requireDay(key);
  const d = new Date(year, month - 1, day);
  // new Date(y, m, d) treats years 0-99 as 1900-1999.
  d.setFullYear(year);
  return d;
}
