import type { Update } from "../state/holder";
import type { DateText } from "../state/types";

/**
 * Work that runs once right after the first drawing, after the first save and the page title, whatever
 * fills the window at that moment. Changes go through `update` like any other.
 *
 * The recurring-transactions pass of the finances section runs here:
 *   postRecurringTransactions(update, today);
 */
export function runStartupPasses(update: Update, today: DateText): void {
  void update;
  void today;
}
