import { describe, expect, it } from "vitest";
import { defaultState } from "../state/defaults";
import type { FamilyState, RecurringInterval, Transaction } from "../state/types";
import { copyOf, currentPeriod, daysInMonth, nextOccurrence, occurrenceIn, spawnRecurring } from "./recurring";

function template(date: string, recurring: RecurringInterval | string, id = "tpl"): Transaction {
  return {
    id,
    date,
    type: "income",
    amount: 2500,
    categoryId: "salary",
    memberId: "m1",
    note: "Salary",
    recurring: recurring as RecurringInterval,
  };
}

function docWith(transactions: Transaction[]): FamilyState {
  const doc = defaultState();
  return { ...doc, finances: { ...doc.finances, transactions } };
}

describe("daysInMonth", () => {
  it.each([
    [2026, 1, 31],
    [2026, 2, 28],
    [2024, 2, 29],
    [2000, 2, 29],
    [1900, 2, 28],
    [2026, 4, 30],
    [2026, 12, 31],
  ])("%i-%i has %i days", (year, month, days) => {
    expect(daysInMonth(year, month)).toBe(days);
  });
});

describe("nextOccurrence", () => {
  // Each case: the template's date and interval, today, and the copy date (or null).
  it.each([
    ["monthly, the day before the occurrence", "2026-03-15", "monthly", "2026-12-14", null],
    ["monthly, on the occurrence day", "2026-03-15", "monthly", "2026-12-15", "2026-12-15"],
    ["monthly, later in the month", "2026-03-15", "monthly", "2026-12-31", "2026-12-15"],
    ["monthly on the 31st in February", "2026-01-31", "monthly", "2026-02-28", "2026-02-28"],
    ["monthly on the 31st in March", "2026-01-31", "monthly", "2026-03-31", "2026-03-31"],
    ["monthly on the 31st in April", "2026-01-31", "monthly", "2026-04-30", "2026-04-30"],
    ["monthly on the 31st in its own month", "2026-01-31", "monthly", "2026-01-31", null],
    ["monthly made on 5 March, dated 1 March", "2026-03-01", "monthly", "2026-03-05", null],
    ["its first copy in April", "2026-03-01", "monthly", "2026-04-01", "2026-04-01"],
    ["monthly dated in the future", "2027-01-15", "monthly", "2026-12-20", "2026-12-15"],
    ["yearly 29 February in a common year, before 1 March", "2024-02-29", "yearly", "2026-02-28", null],
    ["yearly 29 February in a common year", "2024-02-29", "yearly", "2026-03-01", "2026-03-01"],
    ["yearly 29 February in a leap year", "2024-02-29", "yearly", "2028-02-29", "2028-02-29"],
    ["yearly, later in the year", "2025-06-10", "yearly", "2026-12-01", "2026-06-10"],
    // 2026-12-16 is a Wednesday; its week runs from Sunday 13 to Saturday 19 December.
    ["weekly Wednesday, on Monday", "2026-12-02", "weekly", "2026-12-14", null],
    ["weekly Wednesday, on Tuesday", "2026-12-02", "weekly", "2026-12-15", null],
    ["weekly Wednesday, on Wednesday", "2026-12-02", "weekly", "2026-12-16", "2026-12-16"],
    ["weekly Wednesday, on Saturday", "2026-12-02", "weekly", "2026-12-19", "2026-12-16"],
    ["weekly Wednesday, on the following Sunday", "2026-12-02", "weekly", "2026-12-20", null],
    ["weekly dated this week's Wednesday", "2026-12-16", "weekly", "2026-12-18", null],
    ["weekly Saturday, across the end of the month", "2026-11-28", "weekly", "2027-01-02", "2027-01-02"],
    ["weekly Sunday, with the week starting in the previous month", "2026-11-01", "weekly", "2027-01-01", "2026-12-27"],
    ["an unknown interval", "2026-03-15", "daily", "2026-12-20", null],
    ["a date that is no calendar day", "2026-02-30", "monthly", "2026-12-20", null],
  ])("%s: %s %s on %s gives %s", (_, date, interval, today, expected) => {
    expect(nextOccurrence(template(date, interval), [], today)).toBe(expected);
  });

  it("makes no copy when this period's copy exists already", () => {
    const t = template("2026-03-15", "monthly");
    expect(nextOccurrence(t, [t, copyOf(t, "2026-12-15")], "2026-12-20")).toBeNull();
    // Last month's copy does not stand for this month's.
    expect(nextOccurrence(t, [t, copyOf(t, "2026-11-15")], "2026-12-20")).toBe("2026-12-15");
  });

  it("counts a copy whose date was edited within the period, so the money is not posted twice", () => {
    const t = template("2026-03-15", "monthly");
    const moved = { ...copyOf(t, "2026-12-15"), date: "2026-12-02" };
    expect(nextOccurrence(t, [t, moved], "2026-12-20")).toBeNull();
    const movedOut = { ...moved, date: "2026-11-29" };
    expect(nextOccurrence(t, [t, movedOut], "2026-12-20")).toBe("2026-12-15");
  });

  it("never takes a copy as a template, even when it was given a recurrence", () => {
    const t = template("2026-03-15", "monthly");
    const copy = { ...copyOf(t, "2026-11-15"), recurring: "monthly" as const };
    expect(nextOccurrence(copy, [t, copy], "2026-12-20")).toBeNull();
  });
});

describe("currentPeriod", () => {
  it.each([
    ["weekly", "2026-12-16", "2026-12-13", "2026-12-19"],
    ["weekly", "2026-12-13", "2026-12-13", "2026-12-19"],
    ["weekly", "2027-01-01", "2026-12-27", "2027-01-02"],
    ["monthly", "2024-02-10", "2024-02-01", "2024-02-29"],
    ["yearly", "2026-07-04", "2026-01-01", "2026-12-31"],
  ] as const)("%s around %s runs from %s to %s", (interval, today, start, end) => {
    expect(currentPeriod(interval, today)).toEqual({ start, end });
  });
});

describe("occurrenceIn", () => {
  it("reads the template's weekday from its date text, the same in every time zone", () => {
    // 2024-02-29 was a Thursday; the week of 2026-12-16 (Wednesday) has its Thursday on the 17th.
    expect(occurrenceIn(template("2024-02-29", "weekly"), "2026-12-16")).toBe("2026-12-17");
  });
});

describe("spawnRecurring", () => {
  it("returns the very same document when nothing is due", () => {
    const doc = docWith([template("2026-03-15", "monthly"), { ...template("2026-01-02", "monthly"), recurring: undefined }]);
    expect(spawnRecurring(doc, "2026-12-14")).toBe(doc);
    const none = docWith([]);
    expect(spawnRecurring(none, "2026-12-14")).toBe(none);
  });

  it("appends one copy per due template, in the templates' order, carrying every field but id, date and recurrence", () => {
    const rent = { ...template("2026-01-01", "monthly", "rent"), type: "expense" as const, note: "Rent", amount: 1250.5 };
    const other = { id: "x", date: "2026-12-02", type: "expense" as const, amount: 4, note: "" };
    const salary = template("2026-01-10", "monthly", "salary");
    const doc = docWith([salary, other, rent]);
    const after = spawnRecurring(doc, "2026-12-14");
    const [, , , first, second] = after.finances.transactions;
    expect(after.finances.transactions.slice(0, 3)).toEqual(doc.finances.transactions);
    expect(first).toEqual({
      id: first.id,
      date: "2026-12-10",
      type: "income",
      amount: 2500,
      categoryId: "salary",
      memberId: "m1",
      note: "Salary",
      recurringFromId: "salary",
    });
    expect("recurring" in first).toBe(false);
    expect(second).toMatchObject({ date: "2026-12-01", type: "expense", amount: 1250.5, note: "Rent", recurringFromId: "rent" });
    expect(new Set(after.finances.transactions.map(({ id }) => id)).size).toBe(5);
    expect(doc.finances.transactions).toHaveLength(3);
  });

  it("adds nothing when run again, and makes a deleted copy again", () => {
    const doc = docWith([template("2026-03-15", "monthly")]);
    const once = spawnRecurring(doc, "2026-12-20");
    expect(once.finances.transactions).toHaveLength(2);
    expect(spawnRecurring(once, "2026-12-31")).toBe(once);
    const copy = once.finances.transactions[1];
    const deleted = docWith(once.finances.transactions.filter(({ id }) => id !== copy.id));
    const again = spawnRecurring(deleted, "2026-12-21");
    expect(again.finances.transactions[1]).toMatchObject({ date: "2026-12-15", recurringFromId: "tpl" });
  });

  it("makes the same copy on two devices, so their documents meet in one record", () => {
    const doc = docWith([template("2026-03-15", "monthly")]);
    const onLaptop = spawnRecurring(structuredClone(doc), "2026-12-20").finances.transactions[1];
    const onDesktop = spawnRecurring(structuredClone(doc), "2026-12-16").finances.transactions[1];
    expect(onLaptop).toEqual(onDesktop);
  });

  it("gives a fresh id when the period's usual copy id is held by a copy moved to another period", () => {
    const t = template("2026-03-15", "monthly");
    const moved = { ...copyOf(t, "2026-12-15"), date: "2026-11-20" };
    const after = spawnRecurring(docWith([t, moved]), "2026-12-20");
    const ids = after.finances.transactions.map(({ id }) => id);
    expect(ids).toHaveLength(3);
    expect(new Set(ids).size).toBe(3);
    expect(after.finances.transactions[2]).toMatchObject({ date: "2026-12-15", recurringFromId: "tpl" });
  });

  it("looks only at the list as it was when the pass began: one copy per template and pass", () => {
    const weekly = template("2026-12-09", "weekly", "w");
    const yearly = template("2025-12-01", "yearly", "y");
    const after = spawnRecurring(docWith([weekly, yearly]), "2026-12-19");
    expect(after.finances.transactions.map(({ date, recurringFromId }) => [date, recurringFromId])).toEqual([
      ["2026-12-09", undefined],
      ["2025-12-01", undefined],
      ["2026-12-16", "w"],
      ["2026-12-01", "y"],
    ]);
  });
});
