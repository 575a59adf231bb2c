// Chores: when a chore is due, ticking it off for today, the points and streaks it earns, the
// leaderboard, the texts of the chore list, and the changes the screen makes to the document.
// Nothing here reads the clock: `today` (a YYYY-MM-DD local date key) comes from the caller, and
// days are stepped on the calendar (addDays), never by subtracting 24 hours.

import { addDays, isDateKey, weekdayOfDateKey, weekdays } from "../state/dates";
import { formatDate, readAmount } from "../state/format";
import { readNumber } from "../state/numbers";
import { removeById, upsertById } from "../state/records";
import { perBranch } from "../state/perBranch";
import type {
  Chore,
  ChoreLogEntry,
  ChoreRecurrence,
  DateText,
  FamilyState,
  Member,
  WeekdayId,
} from "../state/types";

export const recurrenceChoices: ReadonlyArray<{ id: ChoreRecurrence; label: string }> = [
  { id: "daily", label: "Daily" },
  { id: "weekly", label: "Weekly" },
  { id: "once", label: "Once" },
];

/** A new chore: for the first member, every day, one point. */
export function newChore(id: string, members: readonly Member[]): Chore {
  return {
    id,
    title: "",
    assigneeId: members[0]?.id ?? "",
    recurrence: "daily",
    days: weekdays.map(({ id: day }) => day),
    points: 1,
    notes: "",
  };
}

export function canSaveChore(chore: Chore): boolean {
  return chore.title.trim() !== "" && chore.assigneeId !== "";
}

/** Whether the chore is due on `today`: daily always, weekly on its days, once on its date. */
export function isDueToday(chore: Chore, today: DateText): boolean {
  switch (chore.recurrence) {
    case "daily":
      return true;
    case "weekly":
      return isDateKey(today) && Array.isArray(chore.days) && chore.days.includes(weekdayOfDateKey(today));
    case "once":
      return chore.dueDate !== undefined && chore.dueDate === today;
    default:
      return false;
  }
}

/** The chore's completion on `today`, the first one when there are several. */
export function completionOn(
  choreId: string,
  log: readonly ChoreLogEntry[],
  today: DateText,
): ChoreLogEntry | undefined {
  return log.find((entry) => entry.choreId === choreId && entry.date === today);
}

/** The chores with a completion on `today`; remembered per log branch and day (years of ticks). */
const choresDoneOn = perBranch(function choresDoneOn(log: readonly ChoreLogEntry[], today: DateText): ReadonlySet<string> {
  const done = new Set<string>();
  for (const entry of log) if (entry.date === today) done.add(entry.choreId);
  return done;
});

export function isDoneToday(choreId: string, log: readonly ChoreLogEntry[], today: DateText): boolean {
  return choresDoneOn(log, today).has(choreId);
}

/**
 * Ticks the chore off for `today`, or clears today's tick. Applied to the document current when the
 * change runs: the points and the member are the chore's at that moment, and a completion already
 * there (made on another device, or by an earlier change) is the one cleared.
 */
export function toggleChore(
  choreId: string,
  today: DateText,
  entryId: string,
): (doc: FamilyState) => FamilyState {
  return (doc) => {
    const done = completionOn(choreId, doc.choreLog, today);
    if (done) return { ...doc, choreLog: removeById(doc.choreLog, done.id) };
    const chore = doc.chores.find((c) => c.id === choreId);
    if (!chore) return doc;
    const entry: ChoreLogEntry = {
      id: entryId,
      choreId,
      memberId: chore.assigneeId,
      date: today,
      points: readAmount(chore.points),
    };
    return { ...doc, choreLog: [...doc.choreLog, entry] };
  };
}

/** All the points the member has earned, for good: later changes of a chore do not touch them. */
export function memberPoints(memberId: string, log: readonly ChoreLogEntry[]): number {
  let sum = 0;
  for (const entry of log) if (entry.memberId === memberId) sum += readAmount(entry.points);
  return sum;
}

/** Consecutive days with a completion, counted back from `today`; 0 until today has one. */
export function memberStreak(memberId: string, log: readonly ChoreLogEntry[], today: DateText): number {
  if (!isDateKey(today)) return 0;
  const days = new Set<string>();
  for (const entry of log) if (entry.memberId === memberId) days.add(entry.date);
  let streak = 0;
  for (let day = today; days.has(day); day = addDays(day, -1)) streak += 1;
  return streak;
}

export interface LeaderboardEntry {
  member: Member;
  points: number;
  streak: number;
}

/**
 * Every member with their points and streak, most points first; equal points keep member order.
 * Remembered per members branch, log and day (a shared list: never change it).
 */
export const leaderboard = perBranch(function leaderboard(
  members: readonly Member[],
  log: readonly ChoreLogEntry[],
  today: DateText,
): readonly LeaderboardEntry[] {
  // One pass over the log, then a look-up per member: a large family times a long log stays quick.
  const logOf = new Map<string, ChoreLogEntry[]>();
  for (const entry of log) {
    const mine = logOf.get(entry.memberId);
    if (mine) mine.push(entry);
    else logOf.set(entry.memberId, [entry]);
  }
  // Array.prototype.sort is stable.
  return members
    .map((member) => {
      const mine = logOf.get(member.id) ?? [];
      return { member, points: memberPoints(member.id, mine), streak: memberStreak(member.id, mine, today) };
    })
    .sort((a, b) => b.points - a.points);
});

export interface MemberChores {
  member: Member;
  chores: Chore[];
  done: number;
}

export interface TodaysChores {
  /** Members with chores due today, in member order, each with their chores in stored order. */
  byMember: MemberChores[];
  /** Chores due today whose assignee is no current member. */
  unassigned: Chore[];
}

export function todaysChores(
  chores: readonly Chore[],
  members: readonly Member[],
  log: readonly ChoreLogEntry[],
  today: DateText,
): TodaysChores {
  const due = chores.filter((chore) => isDueToday(chore, today));
  const dueOf = new Map<string, Chore[]>();
  for (const chore of due) {
    const mine = dueOf.get(chore.assigneeId);
    if (mine) mine.push(chore);
    else dueOf.set(chore.assigneeId, [chore]);
  }
  const byMember = members
    .map((member) => {
      const mine = dueOf.get(member.id) ?? [];
      const done = mine.filter((chore) => isDoneToday(chore.id, log, today)).length;
      return { member, chores: mine, done };
    })
    .filter((group) => group.chores.length > 0);
  const known = new Set(members.map((member) => member.id));
  return { byMember, unassigned: due.filter((chore) => !known.has(chore.assigneeId)) };
}

// --- Texts ---------------------------------------------------------------------------------------

/** Points with at most two decimals: 1, 2.5, 0.33. */
export function formatPoints(points: unknown): string {
  const rounded = Math.round(readAmount(points) * 100) / 100;
  // Rounding a hair below zero gives -0, which reads "0".
  return String(rounded === 0 ? 0 : rounded);
}

/** "1 pt", "0 pts", "2 pts": the chore list's form. */
export function pointsText(points: unknown): string {
  const shown = formatPoints(points);
  return `${shown} pt${shown === "1" ? "" : "s"}`;
}

const dayLabels: ReadonlyMap<string, string> = new Map(weekdays.map(({ id, label }) => [id, label]));

/** "Every day"; "Wed, Mon" or "Weekly"; "Due Mar 5, 2026" or "One-time". */
export function scheduleText(chore: Chore, locale?: string): string {
  switch (chore.recurrence) {
    case "daily":
      return "Every day";
    case "weekly": {
      const days: readonly unknown[] = Array.isArray(chore.days) ? chore.days : [];
      const labels = days.map((day) => dayLabels.get(day as string)).filter(Boolean);
      return labels.length === 0 ? "Weekly" : labels.join(", ");
    }
    case "once":
      return typeof chore.dueDate === "string" && chore.dueDate !== ""
        ? `Due ${formatDate(chore.dueDate, locale)}`
        : "One-time";
    default:
      return "";
  }
}

/** The summary line of a chore in the list: "Every day • 2 pts". */
export function choreSummary(chore: Chore, locale?: string): string {
  return `${scheduleText(chore, locale)} • ${pointsText(chore.points)}`;
}

// --- Changes ------------------------------------------------------------------------------------

/** Switches a weekday off when it is on, otherwise on at the end of the list. */
export function toggleDay(days: readonly WeekdayId[], day: WeekdayId): WeekdayId[] {
  return days.includes(day) ? days.filter((d) => d !== day) : [...days, day];
}

/** What the points box stores: the typed number, an empty, half-typed or unreadable box giving 0. */
export function readPoints(text: string): number {
  return readNumber(text);
}

/** Replaces the chore with the same id in its place, or appends it. */
export function saveChore(chore: Chore): (doc: FamilyState) => FamilyState {
  const stored = { ...chore, points: readAmount(chore.points) };
  return (doc) => ({ ...doc, chores: upsertById(doc.chores, stored) });
}

/** Removes the chore and every completion of it, and with them the points they earned. */
export function removeChore(id: string): (doc: FamilyState) => FamilyState {
  return (doc) => ({
    ...doc,
    chores: removeById(doc.chores, id),
    choreLog: doc.choreLog.filter((entry) => entry.choreId !== id),
  });
}
