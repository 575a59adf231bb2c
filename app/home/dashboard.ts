// The home dashboard's figures, derived from the document each time it is drawn; those read from
// long branches (the transactions, the reminders, the members) are remembered per branch by the
// rules that make them, so drawing the dashboard again reads none of them again. Nothing here
// reads the clock: `today` (YYYY-MM-DD) and the weekday come from the caller.
//
// Birthdays are counted on the calendar alone: dates are read as the numbers written in them and
// distances are whole days between day numbers, so no clock, time zone or change of
// daylight-saving time can move a birthday by a day.

import type {
  Activity,
  FamilyState,
  Member,
  Reminder,
  DateText,
  WeekdayId,
} from "../state/types";
import {
  type CalendarDay,
  compareDateKeys,
  daysBetween,
  formatDateKey,
  isDateKey,
  parseDateKey,
} from "../state/dates";
import { activitiesOn } from "../schedule/schedule";
import { budgetTotal, spentThisMonth } from "../money/finances";
import { averageGoalProgress } from "../money/goals";
import { birthdayInYear } from "../family/members";
import { openReminderCount, openReminders, upcomingReminders } from "../tasks/reminders";
import { perBranch } from "../state/perBranch";

export interface UpcomingBirthday {
  member: Member;
  /** Whole calendar days from today to the next birthday; 0 when it is today. */
  daysToGo: number;
  /** The year of the next birthday minus the birth year. */
  ageToTurn: number;
}

/** How far ahead the dashboard looks for birthdays, in days (inclusive). */
export const birthdayHorizonDays = 30;

// The day a birthday falls on in a given year is the members' rule, shared with the calendar.
export { birthdayInYear };

/** The first birthday on or after `today` (YYYY-MM-DD). */
export function nextBirthday(birth: CalendarDay, today: DateText): CalendarDay {
  const year = Number(today.slice(0, 4));
  const thisYear = birthdayInYear(birth.month, birth.day, year);
  if (compareDateKeys(formatDateKey(thisYear), today) >= 0) return thisYear;
  return birthdayInYear(birth.month, birth.day, year + 1);
}

/**
 * Members whose next birthday is at most `horizon` days from `today` (a YYYY-MM-DD text),
 * soonest first; equal distances keep the order of `members`. Members without a readable
 * birth date are left out. Remembered per members branch and day (a shared list: never change it).
 */
export const upcomingBirthdays = perBranch(function upcomingBirthdays(
  members: readonly Member[],
  today: string,
  horizon: number = birthdayHorizonDays,
): readonly UpcomingBirthday[] {
  if (!isDateKey(today)) return [];
  const found: UpcomingBirthday[] = [];
  for (const member of members) {
    const birth = parseDateKey(member.birthDate);
    if (!birth) continue;
    const next = nextBirthday(birth, today);
    const daysToGo = daysBetween(today, formatDateKey(next));
    if (daysToGo <= horizon) found.push({ member, daysToGo, ageToTurn: next.year - birth.year });
  }
  // Array.prototype.sort is stable, so ties keep collection order.
  return found.sort((a, b) => a.daysToGo - b.daysToGo);
});

/** "Today!", "Tomorrow" or "In N days", then " - turning N" when there is an age to turn. */
export function birthdayLine({ daysToGo, ageToTurn }: UpcomingBirthday): string {
  const when = daysToGo === 0 ? "Today!" : daysToGo === 1 ? "Tomorrow" : `In ${daysToGo} days`;
  return ageToTurn > 0 ? `${when} - turning ${ageToTurn}` : when;
}

/** Today's activities in the order of the day. */
export function todaysActivities(activities: readonly Activity[], today: WeekdayId): Activity[] {
  return activitiesOn(activities, today);
}

export { openReminders };

/** The first `count` open reminders by due moment, overdue ones first. */
export function nextReminders(reminders: readonly Reminder[], count = 4): readonly Reminder[] {
  // The reminders' own order, as their section lists them under "Upcoming".
  return upcomingReminders(reminders).slice(0, count);
}

// This month's spending, the budget total and the average goal progress are the money section's figures.
export { budgetTotal, spentThisMonth } from "../money/finances";
export { averageGoalProgress } from "../money/goals";

function counted(count: number, one: string, many: string): string {
  return `${count} ${count === 1 ? one : many}`;
}

/** The greeting's summary line. */
export function summaryLine(doc: Pick<FamilyState, "members" | "activities" | "goals">): string {
  if (doc.members.length === 0) return "Add your family members to get started.";
  return [
    counted(doc.members.length, "member", "members"),
    counted(doc.activities.length, "activity", "activities"),
    counted(doc.goals.length, "goal", "goals"),
  ].join(" - ");
}

export interface DashboardFigures {
  summary: string;
  todaysActivities: Activity[];
  openReminderCount: number;
  nextReminders: readonly Reminder[];
  budgetTotal: number;
  spentThisMonth: number;
  averageGoalProgress: number;
  upcomingBirthdays: readonly UpcomingBirthday[];
}

/** Everything the dashboard shows, for the local day `today` (YYYY-MM-DD) falling on `weekday`. */
export function dashboardFigures(doc: FamilyState, today: string, weekday: WeekdayId): DashboardFigures {
  return {
    summary: summaryLine(doc),
    todaysActivities: todaysActivities(doc.activities, weekday),
    openReminderCount: openReminderCount(doc.reminders),
    nextReminders: nextReminders(doc.reminders),
    budgetTotal: budgetTotal(doc.finances.categories),
    spentThisMonth: spentThisMonth(doc.finances.transactions, today),
    averageGoalProgress: averageGoalProgress(doc.goals),
    upcomingBirthdays: upcomingBirthdays(doc.members, today),
  };
}
