// The monthly budget: which transactions belong to the month, the month's three figures, each
// category's spending against its budget, the order of the month's table, and the changes the
// finances screen makes to the document. Money is added and compared in whole cents, so 0.1 + 0.2
// spent is exactly 0.3. Nothing here reads the clock: `today` (YYYY-MM-DD) comes from the caller.

import { inMonthTest, localMidnight } from "../state/dates";
import { formatMoney, formatMonthYear } from "../state/format";
import { centsToAmount, exactPercent, isOverBudget, readNumber, sumCents, toCents } from "../state/numbers";
import { removeById, upsertById } from "../state/records";
import type {
  BudgetCategory,
  DateText,
  FamilyState,
  Finances,
  Member,
  Transaction,
} from "../state/types";
import { perBranch } from "../state/perBranch";

/** The dot of a transaction without an existing category. */
export const uncategorisedColor = "#cbd5e1";
export const uncategorisedLabel = "Uncategorised";
/** The bar of a category that spent more than its budget. */
export const overBudgetColor = "#ef4444";
/** The colour a new category starts with. */
export const newCategoryColor = "#6366f1";

export const deleteCategoryQuestion =
  "Delete this category? Transactions in it will be kept but uncategorised.";

/**
 * The transactions of the month of `today`, in stored order; remembered per transactions branch and
 * day (the list is shared between callers: never change it in place).
 */
export const monthTransactions = perBranch(function monthTransactions(
  transactions: readonly Transaction[],
  today: DateText,
): readonly Transaction[] {
  const inMonth = inMonthTest(today);
  return transactions.filter((transaction) => inMonth(transaction.date));
});

function expenseCents(transactions: readonly Transaction[]): number {
  return transactions.reduce(
    (sum, transaction) => (transaction.type === "expense" ? sum + toCents(transaction.amount) : sum),
    0,
  );
}

function incomeCents(transactions: readonly Transaction[]): number {
  return transactions.reduce(
    (sum, transaction) => (transaction.type === "income" ? sum + toCents(transaction.amount) : sum),
    0,
  );
}

function budgetCents(categories: readonly BudgetCategory[]): number {
  return sumCents(categories.map((category) => category.budgeted));
}

/** The sum of every category's monthly budget (the home dashboard shows it too). */
export function budgetTotal(categories: readonly BudgetCategory[]): number {
  return centsToAmount(budgetCents(categories));
}

/** The sum of the expenses dated in the month of `today` (the home dashboard shows it too). */
export function spentThisMonth(transactions: readonly Transaction[], today: DateText): number {
  return centsToAmount(expenseCents(monthTransactions(transactions, today)));
}

export interface MonthFigures {
  /** The month's income transactions plus the recurring monthly income. */
  income: number;
  spent: number;
  budgetTotal: number;
  /** income − spent; negative when more went out than came in. */
  net: number;
  /** Spent as a whole percentage of the budget total, at most 100; null without a budget. */
  budgetUsed: number | null;
}

/** The three figures of the month of `today`, and the budget use. */
export function monthFigures(finances: Finances, today: DateText): MonthFigures {
  const month = monthTransactions(finances.transactions, today);
  const income = incomeCents(month) + toCents(finances.monthlyIncome);
  const spent = expenseCents(month);
  const budget = budgetCents(finances.categories);
  return {
    income: centsToAmount(income),
    spent: centsToAmount(spent),
    budgetTotal: centsToAmount(budget),
    net: centsToAmount(income - spent),
    budgetUsed: budget > 0 ? Math.min(100, exactPercent(spent, budget)) : null,
  };
}

/** "13% of budget used", or "No budget set" when no category has a budget. */
export function budgetUseLine(budgetUsed: number | null): string {
  return budgetUsed === null ? "No budget set" : `${budgetUsed}% of budget used`;
}

export interface CategorySpending {
  category: BudgetCategory;
  /** The month's expenses in the category. */
  spent: number;
  /** How much of the bar is filled, 0 to 100 (with its fraction); 0 without a budget. */
  barPercent: number;
  /** Spent strictly more than a budget above 0. */
  overBudget: boolean;
  /** The bar's colour: the category's own, or red while over budget. */
  barColor: string;
}

/** One entry per category in stored order: what the month spent in it against its budget. */
export function categorySpending(finances: Finances, today: DateText): CategorySpending[] {
  const spentBy = new Map<string, number>();
  for (const transaction of monthTransactions(finances.transactions, today)) {
    if (transaction.type !== "expense" || transaction.categoryId === undefined) continue;
    const id = transaction.categoryId;
    spentBy.set(id, (spentBy.get(id) ?? 0) + toCents(transaction.amount));
  }
  return finances.categories.map((category) => {
    const spent = spentBy.get(category.id) ?? 0;
    const budget = toCents(category.budgeted);
    const overBudget = budget > 0 && isOverBudget(spent, budget);
    return {
      category,
      spent: centsToAmount(spent),
      barPercent: budget > 0 ? Math.max(0, Math.min(100, (spent / budget) * 100)) : 0,
      overBudget,
      barColor: overBudget ? overBudgetColor : category.color,
    };
  });
}

/** The month's transactions, latest date first; transactions of one date keep their stored order. */
export function monthTable(transactions: readonly Transaction[], today: DateText): Transaction[] {
  // Array.prototype.sort is stable; YYYY-MM-DD texts order chronologically.
  return [...monthTransactions(transactions, today)].sort((a, b) =>
    a.date === b.date ? 0 : a.date < b.date ? 1 : -1,
  );
}

/** The category's name and colour as the table shows them; "Uncategorised" when it does not exist. */
export function categoryLook(
  categories: readonly BudgetCategory[],
  id: string | undefined,
): { name: string; color: string } {
  const category = id === undefined ? undefined : categories.find((c) => c.id === id);
  return category
    ? { name: category.name, color: category.color }
    : { name: uncategorisedLabel, color: uncategorisedColor };
}

/** The member's name, or "-" when the transaction names nobody or a removed member. */
export function personLabel(members: readonly Member[], id: string | undefined): string {
  const member = id === undefined ? undefined : members.find((m) => m.id === id);
  return member ? member.name : "-";
}

/** "-$42.5" for an expense, "+$1,200" for anything else. */
export function signedAmount(transaction: Pick<Transaction, "type" | "amount">): string {
  return (transaction.type === "expense" ? "-" : "+") + formatMoney(transaction.amount);
}

export { inMonthOf } from "../state/dates";

// --- New records and the editors' rules ---------------------------------------------------------

/** A new transaction: an expense of today for the first category and the first member. */
export function newTransaction(
  id: string,
  doc: Pick<FamilyState, "members" | "finances">,
  today: DateText,
): Transaction {
  const transaction: Transaction = { id, date: today, type: "expense", amount: 0, note: "" };
  const categoryId = doc.finances.categories[0]?.id;
  const memberId = doc.members[0]?.id;
  if (categoryId !== undefined) transaction.categoryId = categoryId;
  if (memberId !== undefined) transaction.memberId = memberId;
  return transaction;
}

export function newCategory(id: string): BudgetCategory {
  return { id, name: "", budgeted: 0, color: newCategoryColor };
}

/** Whether the transaction editor may save: an amount above 0 and a date. */
export function canSaveTransaction(amountText: string, date: string): boolean {
  return readNumber(amountText) > 0 && typeof date === "string" && date !== "";
}

export function canSaveCategory(category: Pick<BudgetCategory, "name">): boolean {
  return typeof category.name === "string" && category.name.trim() !== "";
}

/** The record with an optional field set, or without it when the value is empty. */
export function withOptional<T extends object, K extends keyof T>(
  record: T,
  key: K,
  value: T[K] | undefined | "",
): T {
  const next = { ...record };
  if (value === undefined || value === "") delete next[key];
  else next[key] = value as T[K];
  return next;
}

// --- Changes to the document --------------------------------------------------------------------

function withFinances(doc: FamilyState, change: (finances: Finances) => Finances): FamilyState {
  return { ...doc, finances: change(doc.finances) };
}

/** The recurring monthly income as typed; an empty or unreadable field gives 0, never NaN. */
export function setMonthlyIncome(text: string): (doc: FamilyState) => FamilyState {
  const monthlyIncome = readNumber(text);
  return (doc) =>
    doc.finances.monthlyIncome === monthlyIncome
      ? doc
      : withFinances(doc, (finances) => ({ ...finances, monthlyIncome }));
}

/** Replaces the category with the same id in its place, or appends it. */
export function saveCategory(category: BudgetCategory): (doc: FamilyState) => FamilyState {
  return (doc) =>
    withFinances(doc, (finances) => ({
      ...finances,
      categories: upsertById(finances.categories, category),
    }));
}

/** Removes the category only: its transactions keep their categoryId. */
export function deleteCategory(id: string): (doc: FamilyState) => FamilyState {
  return (doc) =>
    withFinances(doc, (finances) => ({ ...finances, categories: removeById(finances.categories, id) }));
}

/** Replaces the transaction with the same id in its place, or appends it. */
export function saveTransaction(transaction: Transaction): (doc: FamilyState) => FamilyState {
  return (doc) =>
    withFinances(doc, (finances) => ({
      ...finances,
      transactions: upsertById(finances.transactions, transaction),
    }));
}

/** Removes the transaction; removing a template leaves the copies made from it. */
export function deleteTransaction(id: string): (doc: FamilyState) => FamilyState {
  return (doc) =>
    withFinances(doc, (finances) => ({
      ...finances,
      transactions: removeById(finances.transactions, id),
    }));
}

/** "Budget for December 2026": the month of `today` by its full name and the year, in the locale. */
export function budgetSubtitle(today: DateText, locale?: string): string {
  return "Budget for " + formatMonthYear(localMidnight(today), locale);
}
