// Reminders: their order on the screen, the editor's local date and time, the due check that raises
// desktop notifications, and the changes the screen makes to the document. Nothing here reads the
// clock: `now` (milliseconds) comes from the caller.

import { ownerName } from "../family/members";
import { formatDateTime } from "../state/format";
import { perBranch } from "../state/perBranch";
import { removeById, upsertById } from "../state/records";
import type { FamilyState, Member, Reminder, ReminderRepeat } from "../state/types";

/** How far back the due check looks: a reminder is due for five minutes after its moment. */
export const dueWindowMs = 5 * 60_000;

/** How often the due check runs while the window is open. */
export const dueCheckPeriodMs = 30_000;

/** How many done reminders "Recently done" lists. */
export const recentlyDoneLimit = 20;

export const repeatChoices: ReadonlyArray<{ id: ReminderRepeat; label: string }> = [
  { id: "none", label: "No repeat" },
  { id: "daily", label: "Daily" },
  { id: "weekly", label: "Weekly" },
  { id: "monthly", label: "Monthly" },
];

/** The due moment in milliseconds, or null when the record has none that can be read. */
export function dueAt(reminder: Pick<Reminder, "datetime">): number | null {
  if (!reminder.datetime) return null;
  const at = Date.parse(reminder.datetime);
  return Number.isNaN(at) ? null : at;
}

/** Orders by due moment; a reminder without a readable moment comes last. Stable. */
function byDue(reminders: readonly Reminder[], direction: 1 | -1): Reminder[] {
  const keyed = reminders.map((reminder) => ({ reminder, at: dueAt(reminder) }));
  keyed.sort((a, b) => {
    if (a.at === b.at) return 0;
    if (a.at === null) return 1;
    if (b.at === null) return -1;
    return (a.at - b.at) * direction;
  });
  return keyed.map(({ reminder }) => reminder);
}

/** The reminders not yet marked done, whatever their date, in stored order. */
export function openReminders(reminders: readonly Reminder[]): Reminder[] {
  return reminders.filter((reminder) => reminder && !reminder.done);
}

/**
 * How many reminders are open: the figure of the window title and the dashboard; remembered per
 * reminders branch, like the order below (years of reminders take milliseconds to read and sort).
 */
export const openReminderCount = perBranch(function openReminderCount(reminders: readonly Reminder[]): number {
  return openReminders(reminders).length;
});

/**
 * Every open reminder, soonest first (overdue ones first of all); equal moments keep stored order.
 * The list is shared between callers: never change it in place.
 */
export const upcomingReminders = perBranch(function upcomingReminders(
  reminders: readonly Reminder[],
): readonly Reminder[] {
  return byDue(openReminders(reminders), 1);
});

/** The done reminders with the latest due moments, latest first. */
export function recentlyDoneReminders(
  reminders: readonly Reminder[],
  limit: number = recentlyDoneLimit,
): Reminder[] {
  return byDue(
    reminders.filter((reminder) => reminder && reminder.done === true),
    -1,
  ).slice(0, limit);
}

/** Whether the reminder's moment lies before `now`. */
export function isOverdue(reminder: Reminder, now: number): boolean {
  const at = dueAt(reminder);
  return at !== null && at < now;
}

/** " • repeats weekly" for a repeating reminder, nothing for "none" or a value the editor does not offer. */
export function repeatText(reminder: Pick<Reminder, "repeat">): string {
  const repeat = reminder.repeat;
  return repeat !== "none" && repeatChoices.some(({ id }) => id === repeat) ? ` • repeats ${repeat}` : "";
}

/** The second line of an open reminder: its moment and, for a repeating one, " • repeats weekly". */
export function reminderWhen(reminder: Reminder): string {
  return formatDateTime(reminder.datetime) + repeatText(reminder);
}

// --- The editor's "When": local date and time to the minute -------------------------------------

function pad2(n: number): string {
  return String(n).padStart(2, "0");
}

/** The local date and time of a moment as a date-and-time input shows it: "2026-03-08T18:30". */
export function toLocalInput(moment: string): string {
  const at = dueAt({ datetime: moment });
  if (at === null) return "";
  const d = new Date(at);
  const year = String(d.getFullYear()).padStart(4, "0");
  return `${year}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}T${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

const localInputPattern = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?$/;

/**
 * The moment a local date and time names, as YYYY-MM-DDTHH:MM:SS.sssZ; null for anything that is
 * not a complete date and time. A time that the clock skips when daylight saving starts is taken
 * as the moment just after the gap, as the platform reads it.
 */
export function fromLocalInput(text: string): string | null {
  const match = localInputPattern.exec(text);
  if (!match) return null;
  const [year, month, day, hour, minute] = match.slice(1, 6).map(Number);
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59) return null;
  const d = new Date(year, month - 1, day, hour, minute);
  // new Date(y, …) reads years 0-99 as 1900-1999.
  if (year < 100) d.setFullYear(year);
  // A day past the month's end (02-30) rolls over; such a text is no date.
  if (d.getDate() !== day || d.getMonth() !== month - 1) return null;
  return d.toISOString();
}

/** A new reminder: for the first member, due an hour after `now`, not repeating. */
export function newReminder(id: string, members: readonly Member[], now: number): Reminder {
  return {
    id,
    memberId: members[0]?.id ?? "",
    title: "",
    datetime: new Date(now + 60 * 60_000).toISOString(),
    repeat: "none",
    done: false,
  };
}

export function canSaveReminder(reminder: Reminder): boolean {
  return reminder.title.trim() !== "" && dueAt(reminder) !== null && reminder.memberId !== "";
}

// --- Changes ------------------------------------------------------------------------------------

/** Replaces the reminder with the same id in its place, or appends it. */
export function saveReminder(reminder: Reminder): (doc: FamilyState) => FamilyState {
  return (doc) => ({ ...doc, reminders: upsertById(doc.reminders, reminder) });
}

export function toggleReminderDone(id: string): (doc: FamilyState) => FamilyState {
  return (doc) => ({
    ...doc,
    reminders: doc.reminders.map((reminder) =>
      reminder.id === id ? { ...reminder, done: !reminder.done } : reminder,
    ),
  });
}

export function removeReminder(id: string): (doc: FamilyState) => FamilyState {
  return (doc) => ({ ...doc, reminders: removeById(doc.reminders, id) });
}

/** Records the answer to the notification permission request. */
export function recordPermissionAnswer(granted: boolean): (doc: FamilyState) => FamilyState {
  return (doc) => ({
    ...doc,
    settings: { ...doc.settings, remindersAsked: true, notificationsAllowed: granted },
  });
}

// --- The due check ------------------------------------------------------------------------------

/**
 * The reminders due at `now` that were not notified yet, in stored order: open, with a moment in
 * the five minutes up to `now` (the window is open at its old end and closed at `now`).
 */
export function dueReminders(
  reminders: readonly Reminder[],
  now: number,
  notified: ReadonlySet<string>,
): Reminder[] {
  return reminders.filter((reminder) => {
    if (!reminder || reminder.done || !reminder.datetime) return false;
    const at = dueAt(reminder);
    if (at === null) return false;
    return at <= now && at > now - dueWindowMs && !notified.has(notifiedKey(reminder));
  });
}

/**
 * What marks a reminder as notified: its id and its moment, so that a reminder moved to a later
 * moment is notified again when that moment comes, and never twice for the same one.
 */
export function notifiedKey(reminder: Pick<Reminder, "id" | "datetime">): string {
  return `${reminder.id}@${reminder.datetime}`;
}

export interface ReminderNotice {
  title: string;
  body: string;
  /** The same tag for the same reminder, so that a later notice replaces an earlier one. */
  tag: string;
}

/** The notification of a due reminder: its title; the member's name (or "Family") and its moment. */
export function reminderNotice(reminder: Reminder, members: readonly Member[]): ReminderNotice {
  return {
    title: reminder.title,
    body: `${ownerName(members, reminder.memberId)} • ${formatDateTime(reminder.datetime)}`,
    tag: `kinnest-reminder-${reminder.id}`,
  };
}
