import type { Reminder } from "../state/types";

/** Reminders not yet marked done, whatever their date. */
export function openReminderCount(reminders: readonly Reminder[]): number {
  return reminders.filter((r) => r && !r.done).length;
}

/** "Kinnest", or "(3) Kinnest" with three open reminders. */
export function pageTitle(openReminders: number): string {
  return openReminders > 0 ? `(${openReminders}) Kinnest` : "Kinnest";
}
