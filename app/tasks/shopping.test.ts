import { describe, expect, it } from "vitest";
import { defaultState } from "../state/defaults";
import type { FamilyState, ShoppingItem } from "../state/types";
import {
  addShoppingItem,
  categoryOf,
  clearPurchased,
  newShoppingItem,
  removeShoppingItem,
  shoppingCategories,
  shoppingView,
  togglePurchased,
} from "./shopping";

function item(id: string, category: string, purchased = false): ShoppingItem {
  return {
    id,
    name: id,
    category: category as ShoppingItem["category"],
    purchased,
    addedAt: "2026-03-08T10:00:00.000Z",
  };
}

const doc = (shopping: ShoppingItem[]): FamilyState => ({ ...defaultState(), shopping });
const now = Date.UTC(2026, 2, 8, 12, 0, 0, 123);

function add(state: FamilyState, name: string, category: ShoppingItem["category"] = "groceries", id = name) {
  const created = newShoppingItem({ name, category }, id, now);
  return created ? addShoppingItem(created)(state) : state;
}

describe("adding", () => {
  it.each([
    ["", null],
    ["   ", null],
    ["\t\n", null],
    ["  Milk  ", "Milk"],
    ["Toilet paper", "Toilet paper"],
  ])("%j adds %j", (typed, name) => {
    expect(newShoppingItem({ name: typed, category: "groceries" }, "i", now)?.name ?? null).toBe(name);
  });

  it("makes an open item with the moment of adding and the chosen member", () => {
    expect(newShoppingItem({ name: "Milk", category: "kids", addedById: "ann" }, "i", now)).toEqual({
      id: "i",
      name: "Milk",
      category: "kids",
      addedById: "ann",
      purchased: false,
      addedAt: "2026-03-08T12:00:00.123Z",
    });
  });

  it("leaves addedById out for Anyone", () => {
    const created = newShoppingItem({ name: "Milk", category: "kids" }, "i", now)!;
    expect("addedById" in created).toBe(false);
  });

  it("lists the later of two items first within their category", () => {
    const state = add(add(doc([]), "Bread"), "Milk");
    expect(state.shopping.map((i) => i.name)).toEqual(["Milk", "Bread"]);
    expect(shoppingView(state.shopping).groups[0].items.map((i) => i.name)).toEqual(["Milk", "Bread"]);
  });
});

describe("the groups", () => {
  it("shows open items in category order, newest first, and purchased ones apart in list order", () => {
    const list = [
      item("dog food", "pets"),
      item("apples", "groceries"),
      item("soap", "household", true),
      item("plasters", "health"),
      item("bread", "groceries"),
      item("milk", "groceries", true),
    ];
    const view = shoppingView(list);
    expect(view.groups.map((g) => [g.category.id, g.items.map((i) => i.id)])).toEqual([
      ["groceries", ["apples", "bread"]],
      ["health", ["plasters"]],
      ["pets", ["dog food"]],
    ]);
    expect(view.purchased.map((i) => i.id)).toEqual(["soap", "milk"]);
  });

  it("lists an item of an unknown category under Other", () => {
    const view = shoppingView([item("thing", "garden"), item("tape", "other")]);
    expect(view.groups.map((g) => [g.category.label, g.items.map((i) => i.id)])).toEqual([
      ["Other", ["thing", "tape"]],
    ]);
    expect(categoryOf({ category: "toString" as ShoppingItem["category"] })).toBe("other");
  });

  it("returns an unmarked item to its former place, not to the top", () => {
    const start = doc([item("a", "groceries"), item("b", "groceries"), item("c", "groceries")]);
    const marked = togglePurchased("b")(start);
    expect(shoppingView(marked.shopping).groups[0].items.map((i) => i.id)).toEqual(["a", "c"]);
    const unmarked = togglePurchased("b")(marked);
    expect(shoppingView(unmarked.shopping).groups[0].items.map((i) => i.id)).toEqual(["a", "b", "c"]);
  });

  it("has the six categories in their order, each with its emoji", () => {
    expect(shoppingCategories.map((c) => `${c.emoji} ${c.label}`)).toEqual([
      "🥦 Groceries",
      "🧻 Household",
      "🧸 Kids",
      "💊 Health",
      "🐾 Pets",
      "🛒 Other",
    ]);
  });
});

describe("removing", () => {
  it("removes one item at once", () => {
    const state = doc([item("a", "groceries"), item("b", "kids")]);
    expect(removeShoppingItem("a")(state).shopping.map((i) => i.id)).toEqual(["b"]);
  });

  it("clears the purchased items of the document it runs on", () => {
    const asked = doc([item("a", "groceries", true), item("b", "kids"), item("c", "pets")]);
    // While the question is open another device ticks c and unticks a.
    const answered = togglePurchased("a")(togglePurchased("c")(asked));
    expect(clearPurchased()(answered).shopping.map((i) => i.id)).toEqual(["a", "b"]);
  });

  it("leaves a list without purchased items as it is", () => {
    const state = doc([item("a", "groceries")]);
    expect(clearPurchased()(state)).toBe(state);
  });
});
