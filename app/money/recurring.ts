// Recurring transactions: a transaction with `recurring` set is a template, and once in each week,
// month or year a pass appends a copy of it dated that period's occurrence day. Only the current
// period is looked at; a period that passed while the app was not started never gets a copy.
//
// Dates are calendar days read from their text (weekdays included), never moments, so a template
// gives the same copies in every time zone.

import {
  addDays,
  daysInMonth,
  formatDateKey,
  parseDateKey,
  weekdayOfDateKey,
} from "../state/dates";
import type { Update } from "../state/holder";
import { newId } from "../state/ids";
import type { DateText, FamilyState, RecurringInterval, Transaction, WeekdayId } from "../state/types";

export { daysInMonth } from "../state/dates";

/** Sunday 0 … Saturday 6: weeks of the recurrence run from Sunday to Saturday. */
const weekdayNumber: Record<WeekdayId, number> = {
  sun: 0,
  mon: 1,
  tue: 2,
  wed: 3,
  thu: 4,
  fri: 5,
  sat: 6,
};

export const recurringIntervals: readonly RecurringInterval[] = ["weekly", "monthly", "yearly"];

function isInterval(value: unknown): value is RecurringInterval {
  return recurringIntervals.includes(value as RecurringInterval);
}

/** A template is recurring and not itself a copy (a copy given a recurrence never spawns). */
export function isTemplate(transaction: Transaction): boolean {
  return !!transaction.recurring && !transaction.recurringFromId;
}

export interface Period {
  /** First day, inclusive. */
  start: DateText;
  /** Last day, inclusive. */
  end: DateText;
}

/** The week (Sunday to Saturday), month or year that `today` lies in. */
export function currentPeriod(interval: RecurringInterval, today: DateText): Period | null {
  const day = parseDateKey(today);
  if (!day) return null;
  if (interval === "weekly") {
    const start = addDays(today, -weekdayNumber[weekdayOfDateKey(today)]);
    return { start, end: addDays(start, 6) };
  }
  if (interval === "monthly") {
    return {
      start: formatDateKey({ ...day, day: 1 }),
      end: formatDateKey({ ...day, day: daysInMonth(day.year, day.month) }),
    };
  }
  return {
    start: formatDateKey({ year: day.year, month: 1, day: 1 }),
    end: formatDateKey({ year: day.year, month: 12, day: 31 }),
  };
}

/**
 * The day of the template's occurrence in the period of `today`: the same day of the month (cut
 * to the month's length), the same month and day of the year (29 February rolls over to 1 March),
 * or the same weekday of the week. Null for a template without a readable date or interval.
 */
export function occurrenceIn(template: Transaction, today: DateText): DateText | null {
  const own = parseDateKey(template.date);
  const now = parseDateKey(today);
  if (!own || !now || !isInterval(template.recurring)) return null;
  switch (template.recurring) {
    case "monthly":
      return formatDateKey({
        year: now.year,
        month: now.month,
        day: Math.min(own.day, daysInMonth(now.year, now.month)),
      });
    case "yearly":
      // Counted from the first of the month, so a day the month lacks runs on into the next one.
      return addDays(formatDateKey({ year: now.year, month: own.month, day: 1 }), own.day - 1);
    case "weekly": {
      const shift = weekdayNumber[weekdayOfDateKey(template.date)] - weekdayNumber[weekdayOfDateKey(today)];
      return addDays(today, shift);
    }
  }
}

/**
 * The date of the copy of `template` to make today, or null. None when the period's occurrence is
 * still to come, when it is the template's own date (the template stands for it), or when `list`
 * already holds a copy of the template dated in this period: one made on the occurrence day, or
 * one whose date was edited since (it still is this period's copy, so the money is not posted twice).
 * A copy that was deleted no longer counts, and is made again.
 */
export function nextOccurrence(
  template: Transaction,
  list: readonly Transaction[],
  today: DateText,
): DateText | null {
  if (!isTemplate(template)) return null;
  const occurrence = occurrenceIn(template, today);
  const period = isInterval(template.recurring) ? currentPeriod(template.recurring, today) : null;
  if (occurrence === null || period === null) return null;
  if (occurrence > today || occurrence === template.date) return null;
  const copied = list.some(
    (transaction) =>
      transaction.recurringFromId === template.id &&
      typeof transaction.date === "string" &&
      transaction.date >= period.start &&
      transaction.date <= period.end &&
      parseDateKey(transaction.date) !== null,
  );
  return copied ? null : occurrence;
}

/**
 * The identifier of the copy of a template for one occurrence day. Devices of a household that
 * each run the pass in the same period make the very same record, so copies made on two devices
 * before either saw the other's are one record when their documents meet, never two.
 */
export function copyId(templateId: string, date: DateText): string {
  return `${templateId}@${date}`;
}

/** The copy of the template for `date`: every field of the template but id, date and recurrence. */
export function copyOf(template: Transaction, date: DateText, id = copyId(template.id, date)): Transaction {
  const { recurring: _recurring, ...fields } = template;
  return { ...fields, id, date, recurringFromId: template.id };
}

/**
 * The pass: a copy of every template whose current occurrence is due and not yet copied, appended
 * after the stored transactions in the order of their templates. Returns the very same document
 * when nothing is due, so that no change is saved or sent. Running it again adds nothing.
 */
export function spawnRecurring(doc: FamilyState, today: DateText): FamilyState {
  const list = doc.finances.transactions;
  const copies: Transaction[] = [];
  let taken: Set<string> | null = null;
  for (const transaction of list) {
    const date = nextOccurrence(transaction, list, today);
    if (date === null) continue;
    // A copy whose date was edited out of its period keeps its id; the new copy then needs another.
    taken ??= new Set(list.map(({ id }) => id));
    const id = copyId(transaction.id, date);
    copies.push(copyOf(transaction, date, taken.has(id) ? newId() : id));
  }
  if (copies.length === 0) return doc;
  return { ...doc, finances: { ...doc.finances, transactions: [...list, ...copies] } };
}

/** The pass as one change through `update`, for the local day `today`. */
export function postRecurringTransactions(update: Update, today: DateText): void {
  update((doc) => spawnRecurring(doc, today));
}
