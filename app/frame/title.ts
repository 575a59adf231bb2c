// The window title. The open-reminder count it shows is the reminders' own figure.
export { openReminderCount } from "../tasks/reminders";

/** "Kinnest", or "(3) Kinnest" with three open reminders. */
export function pageTitle(openReminders: number): string {
  return openReminders > 0 ? `(${openReminders}) Kinnest` : "Kinnest";
}
