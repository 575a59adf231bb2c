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

/**
 * One branch of the document: what a new document holds there, and how a stored or received branch is
 * merged with that default. `stored` is whatever the document held under the key (perhaps missing or of
 * the wrong type); `fallback` is a fresh default of the branch.
 */
export interface DocumentPart<T> {
  defaults(): T;
  merge(stored: unknown, fallback: T): T;
}

type PlainRecord = Record<string, unknown>;

export function isPlainRecord(value: unknown): value is PlainRecord {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** A list of records: the stored list as stored (an empty one stays empty); anything else is the default. */
export function listPart<T>(): DocumentPart<T[]> {
  return {
    defaults: () => [],
    merge: (stored, fallback) => (Array.isArray(stored) ? (stored as T[]) : fallback),
  };
}

/**
 * A record merged one level deep: its default members overlaid by the stored ones, each stored member
 * taken when it has the container shape of its default (list or record), unknown members carried along.
 */
export function recordPart<T extends object>(defaults: () => T): DocumentPart<T> {
  return {
    defaults,
    merge: (stored, fallback) =>
      overlay(fallback as PlainRecord, isPlainRecord(stored) ? stored : {}) as unknown as T,
  };
}

/**
 * The default record's members overlaid by the stored ones. Only own members count on either side, and the
 * result is built from its entries, so that a stored "__proto__" or "constructor" is carried along as the
 * plain member it is in the JSON text rather than meeting the object machinery.
 */
export function overlay(
  defaults: PlainRecord,
  stored: PlainRecord,
  merge: (key: string, value: unknown) => unknown = (key, value) => sameShapeOr(value, defaults[key]),
): PlainRecord {
  const members = new Map(Object.entries(defaults));
  for (const [key, value] of Object.entries(stored)) {
    members.set(key, Object.hasOwn(defaults, key) ? merge(key, value) : value);
  }
  return Object.fromEntries(members);
}

/** The stored value when it has the container shape of the default (list or record); else the default. */
function sameShapeOr(value: unknown, fallback: unknown): unknown {
  if (Array.isArray(fallback)) return Array.isArray(value) ? value : fallback;
  if (isPlainRecord(fallback)) return isPlainRecord(value) ? value : fallback;
  // Scalars (an income, a flag) are taken as stored; readers count a missing amount as 0.
  return value;
}

/**
 * The document's branches, one line each, in the order a new document lists them. A section with records
 * of its own adds its branch here (its type goes into FamilyState); the default document and the merge of
 * stored and received documents follow from this table.
 */
export const documentParts: { readonly [K in keyof FamilyState]: DocumentPart<FamilyState[K]> } = {
  members: listPart(),
  activities: listPart(),
  finances: recordPart(defaultFinances),
  goals: listPart(),
  education: recordPart(defaultEducation),
  reminders: listPart(),
  chores: listPart(),
  choreLog: listPart(),
  shopping: listPart(),
  feeds: listPart(),
  settings: recordPart(defaultSettings),
};

/** A new default document; every call makes new category ids. */
export function defaultState(): FamilyState {
  const doc: PlainRecord = {};
  for (const [key, part] of Object.entries(documentParts)) doc[key] = part.defaults();
  return doc as unknown as FamilyState;
}
