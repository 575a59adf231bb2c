import type { SetRoute } from "../kit/section";
import { postRecurringTransactions } from "../money/recurring";
import type { StateHolder, Update } from "../state/holder";
import { startDueChecks } from "../tasks/dueCheck";
import { showNotice } from "../tasks/notifications";
import type { DateText } from "../state/types";

/**
 * Work that runs once right after the first drawing, after the first save and the page title, whatever
 * fills the window at that moment. Changes go through `update` like any other.
 */
export function runStartupPasses(update: Update, today: DateText): void {
  postRecurringTransactions(update, today);
}

/**
 * Work that runs again on the household's document each time its initial synchronisation has taken it
 * over or seeded it: what the start-up passes did to the local document before the pull is replaced
 * by it, and until the pull answers nothing is sent. Each pass here adds nothing when run twice.
 */
export function runHouseholdPasses(update: Update, today: DateText): void {
  postRecurringTransactions(update, today);
}

/**
 * Work that runs for as long as the page is open, whatever section is shown; started with the start-up
 * passes, it returns the function that stops it.
 *
 * The reminders' due check: a reminder whose moment comes is notified wherever the family is in the app,
 * and a click on the notification opens the reminders.
 */
export function startBackgroundPasses(holder: StateHolder, setRoute: SetRoute): () => void {
  return startDueChecks(holder, { show: showNotice, openReminders: () => setRoute("reminders") });
}
