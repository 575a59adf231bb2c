// The reminders' due check, run for as long as the page is open whatever section is shown: once at
// start, after every change of the document, and every 30 seconds in between (each run restarts the
// period). A due reminder is notified once for its moment for the life of the page; its mark is set
// even when no notification can be shown, so a permission granted later does not bring it back.
import type { FamilyState } from "../state/types";
import { dueCheckPeriodMs, dueReminders, notifiedKey, reminderNotice, type ReminderNotice } from "./reminders";

/** Where the check reads the document: the page's StateHolder. */
export interface DocumentSource {
  readonly current: FamilyState;
  subscribe(listener: (doc: FamilyState) => void): () => void;
}

export interface DueCheckOptions {
  /** Shows a notice; `onClick` runs when the user activates it. */
  show: (notice: ReminderNotice, onClick: () => void) => void;
  /** Takes the user to the reminders (a click on a notification). */
  openReminders: () => void;
  now?: () => number;
  periodMs?: number;
}

/** Starts the check; returns the function that stops it. */
export function startDueChecks(source: DocumentSource, options: DueCheckOptions): () => void {
  const { show, openReminders, now = Date.now, periodMs = dueCheckPeriodMs } = options;
  const notified = new Set<string>();
  let timer: ReturnType<typeof setTimeout> | undefined;

  const run = () => {
    const doc = source.current;
    const reminders = Array.isArray(doc.reminders) ? doc.reminders : [];
    for (const reminder of dueReminders(reminders, now(), notified)) {
      notified.add(notifiedKey(reminder));
      try {
        show(reminderNotice(reminder, doc.members), openReminders);
      } catch {
        // A notification that cannot be shown changes nothing.
      }
    }
    clearTimeout(timer);
    timer = setTimeout(run, periodMs);
  };

  const stopListening = source.subscribe(run);
  run();
  return () => {
    stopListening();
    clearTimeout(timer);
  };
}
