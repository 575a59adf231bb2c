// The shared shopping list: its categories, adding an item, the groups it is shown in, and the
// changes the screen makes to the document. The list is kept newest first.

import type { FamilyState, ShoppingCategoryId, ShoppingItem } from "../state/types";
import { removeById } from "../state/records";
import { perBranch } from "../state/perBranch";

export interface ShoppingCategory {
  id: ShoppingCategoryId;
  label: string;
  emoji: string;
}

/** The categories in the order of the drop-down and of the groups. */
export const shoppingCategories: readonly ShoppingCategory[] = [
  { id: "groceries", label: "Groceries", emoji: "\u{1F966}" },
  { id: "household", label: "Household", emoji: "\u{1F9FB}" },
  { id: "kids", label: "Kids", emoji: "\u{1F9F8}" },
  { id: "health", label: "Health", emoji: "\u{1F48A}" },
  { id: "pets", label: "Pets", emoji: "\u{1F43E}" },
  { id: "other", label: "Other", emoji: "\u{1F6D2}" },
];

export const clearPurchasedQuestion = "Remove all checked items?";

/** Whether the item is ticked off; anything but true (a damaged document's 1 or "yes") is open. */
export function isPurchased(item: Pick<ShoppingItem, "purchased">): boolean {
  return item.purchased === true;
}

/** The item's category; one that is none of the six (a damaged or foreign document) is "other". */
export function categoryOf(item: Pick<ShoppingItem, "category">): ShoppingCategoryId {
  return shoppingCategories.some(({ id }) => id === item.category) ? item.category : "other";
}

export interface NewItemChoice {
  name: string;
  category: ShoppingCategoryId;
  /** The member chosen as the one who adds it; undefined for "Anyone". */
  addedById?: string;
}

/** A new item from what was typed and chosen, or null when the trimmed name is empty. */
export function newShoppingItem(choice: NewItemChoice, id: string, now: number): ShoppingItem | null {
  const name = choice.name.trim();
  if (name === "") return null;
  return {
    id,
    name,
    category: choice.category,
    ...(choice.addedById ? { addedById: choice.addedById } : {}),
    purchased: false,
    addedAt: new Date(now).toISOString(),
  };
}

/** Puts the item at the front of the list. */
export function addShoppingItem(item: ShoppingItem): (doc: FamilyState) => FamilyState {
  return (doc) => ({ ...doc, shopping: [item, ...doc.shopping] });
}

/** Flips the item between open and purchased; it keeps its place in the list. */
export function togglePurchased(id: string): (doc: FamilyState) => FamilyState {
  return (doc) => ({
    ...doc,
    shopping: doc.shopping.map((item) => (item.id === id ? { ...item, purchased: !isPurchased(item) } : item)),
  });
}

export function removeShoppingItem(id: string): (doc: FamilyState) => FamilyState {
  return (doc) => ({ ...doc, shopping: removeById(doc.shopping, id) });
}

/**
 * Removes the items purchased in the document this runs on: those ticked on another device while
 * the question was open go too, and an item unticked meanwhile stays.
 */
export function clearPurchased(): (doc: FamilyState) => FamilyState {
  return (doc) => {
    if (!doc.shopping.some(isPurchased)) return doc;
    return { ...doc, shopping: doc.shopping.filter((item) => !isPurchased(item)) };
  };
}

export interface ShoppingGroup {
  category: ShoppingCategory;
  items: ShoppingItem[];
}

export interface ShoppingView {
  /** Open items in category order, each group in list order; empty groups are left out. */
  groups: ShoppingGroup[];
  /** Purchased items in list order. */
  purchased: ShoppingItem[];
}

/** The list as the screen shows it; remembered per shopping branch (shared: never change it). */
export const shoppingView = perBranch(function shoppingView(items: readonly ShoppingItem[]): ShoppingView {
  const open = items.filter((item) => !isPurchased(item));
  const groups = shoppingCategories
    .map((category) => ({ category, items: open.filter((item) => categoryOf(item) === category.id) }))
    .filter((group) => group.items.length > 0);
  return { groups, purchased: items.filter(isPurchased) };
});
