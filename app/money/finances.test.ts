import { describe, expect, it } from "vitest";
import { defaultState } from "../state/defaults";
import type { BudgetCategory, FamilyState, Finances, Member, Transaction } from "../state/types";
import {
  budgetTotal,
  budgetUseLine,
  canSaveCategory,
  canSaveTransaction,
  categoryLook,
  categorySpending,
  deleteCategory,
  deleteTransaction,
  inMonthOf,
  monthFigures,
  monthTable,
  monthTransactions,
  newTransaction,
  personLabel,
  saveCategory,
  saveTransaction,
  setMonthlyIncome,
  signedAmount,
  spentThisMonth,
  withOptional,
} from "./finances";

const today = "2026-12-14";

let count = 0;
function tx(fields: Partial<Transaction>): Transaction {
  count += 1;
  return { id: `t${count}`, date: today, type: "expense", amount: 0, note: "", ...fields };
}

function category(id: string, budgeted: number, color = "#10b981"): BudgetCategory {
  return { id, name: id, budgeted, color };
}

function finances(fields: Partial<Finances>): Finances {
  return { monthlyIncome: 0, categories: [], transactions: [], ...fields };
}

describe("month membership", () => {
  it.each([
    ["the first day of the month", "2026-12-01", true],
    ["the last day of the month", "2026-12-31", true],
    ["the last day of the previous month", "2026-11-30", false],
    ["the first day of the next month", "2027-01-01", false],
    ["the same month a year earlier", "2025-12-14", false],
    ["a day that does not exist", "2026-12-32", false],
    ["a moment rather than a day", "2026-12-14T10:00:00Z", false],
    ["a single-digit month", "2026-1-05", false],
    ["the empty text", "", false],
    ["no date at all", undefined, false],
  ])("%s (%s) is %s", (_, date, expected) => {
    expect(inMonthOf(date, today)).toBe(expected);
  });

  it("is read from the written date alone, so late evening of the last day never slides", () => {
    // The date text is compared with today's text; no Date is built from either.
    expect(inMonthOf("2026-11-30", "2026-11-30")).toBe(true);
    expect(inMonthOf("2026-12-01", "2026-11-30")).toBe(false);
  });
});

describe("the month's figures", () => {
  const groceries = category("groceries", 300);
  const kids = category("kids", 100);

  it.each([
    ["50 of 400 budgeted", 50, "13% of budget used"],
    ["500 of 400 budgeted is capped", 500, "100% of budget used"],
    ["nothing spent", 0, "0% of budget used"],
    ["exactly the budget", 400, "100% of budget used"],
  ])("%s reads %s", (_, spent, line) => {
    const figures = monthFigures(
      finances({ categories: [groceries, kids], transactions: [tx({ amount: spent, categoryId: "groceries" })] }),
      today,
    );
    expect(budgetUseLine(figures.budgetUsed)).toBe(line);
  });

  it("shows no budget line when no category has a budget, and with no categories at all", () => {
    const zero = monthFigures(finances({ categories: [category("a", 0)], transactions: [tx({ amount: 5 })] }), today);
    expect(budgetUseLine(zero.budgetUsed)).toBe("No budget set");
    expect(budgetUseLine(monthFigures(finances({}), today).budgetUsed)).toBe("No budget set");
  });

  it("spends 500 against 400 into a negative net", () => {
    const figures = monthFigures(
      finances({
        monthlyIncome: 400,
        categories: [groceries, kids],
        transactions: [tx({ amount: 500, categoryId: "groceries" })],
      }),
      today,
    );
    expect(figures).toEqual({ income: 400, spent: 500, budgetTotal: 400, net: -100, budgetUsed: 100 });
  });

  it("adds the recurring monthly income to the month's income transactions", () => {
    const figures = monthFigures(
      finances({
        monthlyIncome: 3000,
        transactions: [
          tx({ type: "income", amount: 1200 }),
          tx({ type: "income", amount: 99, date: "2026-11-30" }),
          tx({ type: "expense", amount: 42.5 }),
          tx({ type: "expense", amount: 10, date: "2025-12-01" }),
        ],
      }),
      today,
    );
    expect(figures).toMatchObject({ income: 4200, spent: 42.5, net: 4157.5 });
  });

  it("with only a monthly income of 3000 and no transactions", () => {
    expect(monthFigures(finances({ monthlyIncome: 3000 }), today)).toMatchObject({ income: 3000, spent: 0, net: 3000 });
  });

  it("adds in cents: 0.1 + 0.2 spent is 0.3, and the net of 0.3 income is exactly 0", () => {
    const figures = monthFigures(
      finances({ monthlyIncome: 0.3, transactions: [tx({ amount: 0.1 }), tx({ amount: 0.2 })] }),
      today,
    );
    expect(figures.spent).toBe(0.3);
    expect(figures.net).toBe(0);
  });

  it("counts missing or unreadable amounts and income as 0", () => {
    const broken = finances({
      monthlyIncome: undefined as unknown as number,
      categories: [{ ...category("a", 0), budgeted: undefined as unknown as number }],
      transactions: [tx({ amount: undefined as unknown as number }), tx({ amount: "7" as unknown as number })],
    });
    expect(monthFigures(broken, today)).toEqual({ income: 0, spent: 7, budgetTotal: 0, net: -7, budgetUsed: null });
  });

  it("gives the home figures from the same rules", () => {
    const doc = finances({
      categories: [category("a", 100.1), category("b", 0.2)],
      transactions: [tx({ amount: 0.1 }), tx({ amount: 0.2 }), tx({ amount: 5, date: "2026-11-30" })],
    });
    expect(budgetTotal(doc.categories)).toBe(100.3);
    expect(spentThisMonth(doc.transactions, today)).toBe(0.3);
    expect(spentThisMonth(doc.transactions, "2026-11-01")).toBe(5);
  });
});

describe("per-category spending", () => {
  it.each([
    ["spending exactly the budget fills the bar in the category's colour", 100, 100, 100, false],
    ["one cent more is over budget and red", 100, 100.01, 100, true],
    ["half the budget fills half the bar", 100, 50, 50, false],
    ["a fraction is kept", 300, 100, 100 / 3, false],
    ["a budget of 0 has an empty bar and is never over", 0, 500, 0, false],
    ["0.1 + 0.2 against 0.3 is not over", 0.3, [0.1, 0.2], 100, false],
  ])("%s", (_, budgeted, spent, bar, over) => {
    const amounts = Array.isArray(spent) ? spent : [spent];
    const [entry] = categorySpending(
      finances({
        categories: [category("c", budgeted as number, "#f59e0b")],
        transactions: amounts.map((amount) => tx({ amount, categoryId: "c" })),
      }),
      today,
    );
    expect(entry.barPercent).toBeCloseTo(bar as number, 10);
    expect(entry.overBudget).toBe(over);
    expect(entry.barColor).toBe(over ? "#ef4444" : "#f59e0b");
  });

  it("counts only this month's expenses of the category; others count in Spent alone", () => {
    const doc = finances({
      categories: [category("a", 100), category("b", 100)],
      transactions: [
        tx({ amount: 10, categoryId: "a" }),
        tx({ amount: 20, categoryId: "a", type: "income" }),
        tx({ amount: 30, categoryId: "a", date: "2026-11-30" }),
        tx({ amount: 40, categoryId: "gone" }),
        tx({ amount: 50 }),
        tx({ amount: 5, categoryId: "b" }),
      ],
    });
    expect(categorySpending(doc, today).map(({ category: c, spent }) => [c.id, spent])).toEqual([
      ["a", 10],
      ["b", 5],
    ]);
    expect(monthFigures(doc, today).spent).toBe(105);
  });
});

describe("the month's table", () => {
  it("is latest first, with one date's transactions in stored order, also after an edit", () => {
    const a = tx({ id: "a", date: "2026-12-03" });
    const b = tx({ id: "b", date: "2026-12-10" });
    const c = tx({ id: "c", date: "2026-12-03" });
    const old = tx({ id: "old", date: "2026-11-30" });
    const list = [a, b, old, c];
    expect(monthTable(list, today).map(({ id }) => id)).toEqual(["b", "a", "c"]);
    const edited = saveTransaction({ ...a, note: "edited" })({
      ...defaultState(),
      finances: finances({ transactions: list }),
    });
    expect(monthTable(edited.finances.transactions, today).map(({ id }) => id)).toEqual(["b", "a", "c"]);
  });

  it("leaves the month's list, which other figures share, in stored order", () => {
    const list = [tx({ id: "a", date: "2026-12-03" }), tx({ id: "b", date: "2026-12-10" })];
    expect(monthTable(list, today).map(({ id }) => id)).toEqual(["b", "a"]);
    expect(monthTransactions(list, today).map(({ id }) => id)).toEqual(["a", "b"]);
    expect(monthTable(list, today).map(({ id }) => id)).toEqual(["b", "a"]);
  });

  it("names a missing category Uncategorised in grey and a missing member with a dash", () => {
    const categories = [category("a", 0, "#10b981")];
    const members = [{ id: "m", name: "Sam" } as Member];
    expect(categoryLook(categories, "a")).toEqual({ name: "a", color: "#10b981" });
    expect(categoryLook(categories, "gone")).toEqual({ name: "Uncategorised", color: "#cbd5e1" });
    expect(categoryLook(categories, undefined)).toEqual({ name: "Uncategorised", color: "#cbd5e1" });
    expect(personLabel(members, "m")).toBe("Sam");
    expect(personLabel(members, "gone")).toBe("-");
    expect(personLabel(members, undefined)).toBe("-");
  });

  it.each([
    ["expense", 42.5, "-$42.5"],
    ["income", 1200, "+$1,200"],
    ["income", 0.99, "+$0.99"],
  ] as const)("writes an %s of %s as %s", (type, amount, text) => {
    expect(signedAmount({ type, amount })).toBe(text);
  });
});

describe("the editors' rules", () => {
  it.each([
    ["0", "2026-12-14", false],
    ["", "2026-12-14", false],
    ["0.01", "2026-12-14", true],
    ["12", "", false],
    ["abc", "2026-12-14", false],
    ["-5", "2026-12-14", false],
  ])("amount %j on %j may be saved: %s", (amount, date, expected) => {
    expect(canSaveTransaction(amount, date)).toBe(expected);
  });

  it("saves a category only with a name that is not blank", () => {
    expect(canSaveCategory({ name: "   " })).toBe(false);
    expect(canSaveCategory({ name: " Pets " })).toBe(true);
  });

  it("starts a new transaction on today for the first category and member, or without them", () => {
    const doc = defaultState();
    const withMember = { ...doc, members: [{ id: "m1" } as Member, { id: "m2" } as Member] };
    expect(newTransaction("n", withMember, today)).toEqual({
      id: "n",
      date: today,
      type: "expense",
      amount: 0,
      note: "",
      categoryId: doc.finances.categories[0].id,
      memberId: "m1",
    });
    const empty = newTransaction("n", { members: [], finances: finances({}) }, today);
    expect("categoryId" in empty || "memberId" in empty).toBe(false);
  });

  it("leaves an optional field out when its choice is empty", () => {
    const t = tx({ categoryId: "a", recurring: "monthly" });
    expect("categoryId" in withOptional(t, "categoryId", "")).toBe(false);
    expect("recurring" in withOptional(t, "recurring", undefined)).toBe(false);
    expect(withOptional(t, "memberId", "m").memberId).toBe("m");
    expect(t.categoryId).toBe("a");
  });
});

describe("changes to the document", () => {
  const base = (): FamilyState => ({
    ...defaultState(),
    finances: finances({ categories: [category("a", 10), category("b", 20)], transactions: [tx({ categoryId: "a" })] }),
  });

  it.each([
    ["3000", 3000],
    ["12.5", 12.5],
    ["", 0],
    ["-", 0],
    ["1e", 0],
  ])("the monthly income field %j stores %s, never NaN", (text, stored) => {
    expect(setMonthlyIncome(text)(base()).finances.monthlyIncome).toBe(stored);
  });

  it("returns the very same document when the income does not change", () => {
    const doc = base();
    expect(setMonthlyIncome("0")(doc)).toBe(doc);
  });

  it("deleting a category keeps its transactions and their category id", () => {
    const doc = base();
    const after = deleteCategory("a")(doc);
    expect(after.finances.categories.map(({ id }) => id)).toEqual(["b"]);
    expect(after.finances.transactions).toBe(doc.finances.transactions);
    expect(doc.finances.categories).toHaveLength(2);
  });

  it("saves an edited category in its place and a new one at the end", () => {
    const edited = saveCategory({ ...category("a", 99), name: " Food " })(base());
    expect(edited.finances.categories.map(({ name, budgeted }) => [name, budgeted])).toEqual([
      [" Food ", 99],
      ["b", 20],
    ]);
    expect(saveCategory(category("c", 1))(base()).finances.categories.map(({ id }) => id)).toEqual(["a", "b", "c"]);
  });

  it("removes a transaction and nothing else", () => {
    const doc = base();
    const after = deleteTransaction(doc.finances.transactions[0].id)(doc);
    expect(after.finances.transactions).toEqual([]);
    expect(after.finances.categories).toBe(doc.finances.categories);
  });
});
