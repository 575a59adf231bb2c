import { newId } from "./ids";
import type { BudgetCategory, Education, FamilyState, Finances, Settings } from "./types";

/** The budget categories of a new document, in this order. */
const defaultCategoryLooks: ReadonlyArray<Pick<BudgetCategory, "name" | "color">> = [
  { name: "Housing", color: "#6366f1" },
  { name: "Groceries", color: "#10b981" },
  { name: "Kids", color: "#f59e0b" },
  { name: "Transport", color: "#06b6d4" },
  { name: "Fun", color: "#ec4899" },
];

export function defaultCategories(): BudgetCategory[] {
  return defaultCategoryLooks.map(({ name, color }) => ({ id: newId(), name, budgeted: 0, color }));
}

export function defaultFinances(): Finances {
  return { monthlyIncome: 0, categories: defaultCategories(), transactions: [] };
}

export function defaultEducation(): Education {
  return { subjects: [], homework: [], grades: [], reading: [] };
}

export function defaultSettings(): Settings {
  return { remindersAsked: false };
}

/** A new default document; every call makes new category ids. */
export function defaultState(): FamilyState {
  return {
    members: [],
    activities: [],
    finances: defaultFinances(),
    goals: [],
    education: defaultEducation(),
    reminders: [],
    chores: [],
    choreLog: [],
    shopping: [],
    feeds: [],
    settings: defaultSettings(),
  };
}
