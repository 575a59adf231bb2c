import { act, cleanup, fireEvent, screen, within } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { renderScreen } from "../testing/screenHarness";
import type { FamilyState, Member, ShoppingItem } from "../state/types";
import { ShoppingScreen } from "./ShoppingScreen";

const ann: Member = { id: "ann", name: "Ann", role: "parent", age: "", color: "#ec4899" };
const bo: Member = { id: "bo", name: "Bo", role: "parent", age: "", color: "#10b981" };

function item(id: string, category: string, extra: Partial<ShoppingItem> = {}): ShoppingItem {
  return { id, name: id, category: category as ShoppingItem["category"], purchased: false, addedAt: "2026-03-08T10:00:00.000Z", ...extra };
}

const draw = (initial: Partial<FamilyState>) => renderScreen((props) => <ShoppingScreen {...props} />, initial);
const box = () => screen.getByPlaceholderText('Add an item — e.g. "Milk", "Diapers", "Toilet paper"') as HTMLInputElement;
const type = (text: string) => fireEvent.input(box(), { target: { value: text } });
const enter = (init: KeyboardEventInit = {}) => fireEvent.keyDown(box(), { key: "Enter", ...init });
const groupNames = (id: string) =>
  Array.from(document.querySelectorAll(`[data-group="${id}"] [data-item] p:first-child`), (p) => p.textContent);

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("ShoppingScreen", () => {
  it("shows the add bar and the empty list without members, and no member drop-down", () => {
    const latest = draw({});
    expect(screen.getByText("The list is empty")).toBeTruthy();
    expect(screen.queryByRole("combobox", { name: "Added by" })).toBeNull();
    type("Milk");
    enter();
    expect(latest.doc.shopping).toEqual([
      { id: expect.any(String), name: "Milk", category: "groceries", purchased: false, addedAt: expect.stringMatching(/Z$/) },
    ]);
  });

  it.each([
    ["only spaces", "   ", {}, 0],
    ["Enter while an input method composes", "牛乳", { isComposing: true }, 0],
    ["Enter of an input method (key code 229)", "牛乳", { keyCode: 229 }, 0],
    ["text with spaces around it", "  Milk  ", {}, 1],
  ])("%s adds %d item(s)", (_, text, init, count) => {
    const latest = draw({ members: [ann] });
    type(text);
    enter(init);
    expect(latest.doc.shopping).toHaveLength(count);
    if (count) expect(latest.doc.shopping[0].name).toBe("Milk");
  });

  it("adds with the chosen category and member, clears only the text, newest first", () => {
    const latest = draw({ members: [ann, bo] });
    const adder = screen.getByRole("combobox", { name: "Added by" }) as HTMLSelectElement;
    expect(adder.value).toBe("ann");
    expect(Array.from(adder.options, (o) => o.text)).toEqual(["Anyone", "Ann", "Bo"]);
    fireEvent.change(screen.getByRole("combobox", { name: "Category" }), { target: { value: "kids" } });
    fireEvent.change(adder, { target: { value: "bo" } });
    type("Crayons");
    fireEvent.click(screen.getByRole("button", { name: "Add" }));
    expect(box().value).toBe("");
    type("Glue");
    enter();
    fireEvent.change(adder, { target: { value: "" } });
    type("Paper");
    enter();
    expect(latest.doc.shopping.map((i) => [i.name, i.category, i.addedById])).toEqual([
      ["Paper", "kids", undefined],
      ["Glue", "kids", "bo"],
      ["Crayons", "kids", "bo"],
    ]);
    expect("addedById" in latest.doc.shopping[0]).toBe(false);
    expect(groupNames("kids")).toEqual(["Paper", "Glue", "Crayons"]);
    expect(document.querySelector('[data-group="kids"] h2')!.textContent).toBe("🧸KIDS (3)");
    expect(document.querySelector('[data-item] + [data-item]')!.textContent).toContain("added by Bo");
  });

  it("offers the six categories with their emoji", () => {
    draw({});
    const options = Array.from((screen.getByRole("combobox", { name: "Category" }) as HTMLSelectElement).options, (o) => o.text);
    expect(options).toEqual(["🥦 Groceries", "🧻 Household", "🧸 Kids", "💊 Health", "🐾 Pets", "🛒 Other"]);
  });

  it("moves a purchased item to the collapsed Purchased section and back to its place", () => {
    const latest = draw({ members: [ann], shopping: [item("a", "groceries"), item("b", "groceries", { addedById: "ann" }), item("c", "groceries")] });
    fireEvent.click(within(document.querySelector<HTMLElement>('[data-item="b"]')!).getByRole("button", { name: /^Mark purchased/ }));
    expect(groupNames("groceries")).toEqual(["a", "c"]);
    const purchased = document.querySelector<HTMLDetailsElement>("[data-purchased]")!;
    expect(purchased.open).toBe(false);
    expect(purchased.querySelector("summary")!.textContent).toBe("Purchased (1)");
    expect(purchased.textContent).not.toContain("added by");
    fireEvent.click(within(purchased).getByRole("button", { name: /^Unmark/ }));
    expect(groupNames("groceries")).toEqual(["a", "b", "c"]);
    expect(latest.doc.shopping.every((i) => !i.purchased)).toBe(true);
  });

  it("shows All done with the purchased section when everything is ticked, and an unknown category under Other", () => {
    draw({ shopping: [item("a", "groceries", { purchased: true }), item("b", "pets", { purchased: true })] });
    expect(screen.getByText("All done!")).toBeTruthy();
    expect(document.querySelector("[data-purchased] summary")!.textContent).toBe("Purchased (2)");
    cleanup();
    draw({ shopping: [item("thing", "garden")] });
    expect(groupNames("other")).toEqual(["thing"]);
  });

  it("asks before clearing purchased items: refused leaves the list, confirmed clears and the button goes", () => {
    const asked: string[] = [];
    let answer = false;
    vi.stubGlobal("confirm", (question: string) => {
      asked.push(question);
      return answer;
    });
    const latest = draw({ shopping: [item("a", "groceries", { purchased: true }), item("b", "groceries")] });
    const clear = screen.getByRole("button", { name: /Clear purchased/ });
    fireEvent.click(clear);
    expect(asked).toEqual(["Remove all checked items?"]);
    expect(latest.doc.shopping.map((i) => i.id)).toEqual(["a", "b"]);
    answer = true;
    fireEvent.click(clear);
    expect(latest.doc.shopping.map((i) => i.id)).toEqual(["b"]);
    expect(screen.queryByRole("button", { name: /Clear purchased/ })).toBeNull();
  });

  it("removes an item at once", () => {
    const latest = draw({ shopping: [item("a", "groceries"), item("b", "pets")] });
    fireEvent.click(within(document.querySelector<HTMLElement>('[data-item="a"]')!).getByRole("button", { name: /^Remove\b/ }));
    expect(latest.doc.shopping.map((i) => i.id)).toEqual(["b"]);
  });
});

describe("ShoppingScreen with a large family", () => {
  const family = Array.from({ length: 150 }, (_, i): Member => ({ id: `m${i}`, name: `M${i}`, role: "kid", age: "", color: "#ec4899" }));
  const options = (select: HTMLSelectElement) => Array.from(select.options, (o) => o.text);

  it.each([
    ["focused by keyboard", (select: HTMLSelectElement) => act(() => select.focus())],
    ["pressed", (select: HTMLSelectElement) => fireEvent.mouseDown(select)],
  ])("offers every member once the drop-down is %s, and adds as the one chosen there", (_, open) => {
    const latest = draw({ members: family, shopping: [item("i1", "groceries", { addedById: "m140" })] });
    const adder = screen.getByRole("combobox", { name: "Added by" }) as HTMLSelectElement;
    // Before: "Anyone" and the chosen member only; the list still names the adder from further down.
    expect(options(adder)).toEqual(["Anyone", "M0"]);
    expect(adder.value).toBe("m0");
    expect(document.querySelector("[data-item]")!.textContent).toContain("added by M140");

    open(adder);
    expect(options(adder)).toHaveLength(151);
    expect(adder.value).toBe("m0");
    fireEvent.change(adder, { target: { value: "m149" } });
    type("Milk");
    enter();
    expect(latest.doc.shopping[0]).toMatchObject({ name: "Milk", addedById: "m149" });
  });
});

describe("a list of years", () => {
  it("draws each category's first hundred and the purchased ones a hundred at a time", () => {
    const open = Array.from({ length: 150 }, (_, i) => item(`g${i}`, "groceries"));
    const pets = Array.from({ length: 3 }, (_, i) => item(`p${i}`, "pets"));
    const bought = Array.from({ length: 120 }, (_, i) => item(`b${i}`, "kids", { purchased: true }));
    draw({ members: [ann], shopping: [...open, ...pets, ...bought] });
    expect(groupNames("groceries")).toHaveLength(100);
    expect(groupNames("groceries")[99]).toBe("g99");
    expect(groupNames("pets")).toEqual(["p0", "p1", "p2"]);
    const purchased = document.querySelector("[data-purchased]") as HTMLElement;
    expect(purchased.querySelectorAll("[data-item]")).toHaveLength(100);

    const groceries = document.querySelector('[data-group="groceries"]') as HTMLElement;
    fireEvent.click(within(groceries).getByRole("button", { name: "Show 50 more of 50 items" }));
    expect(groupNames("groceries")).toHaveLength(150);
    expect(groupNames("groceries")[149]).toBe("g149");
    fireEvent.click(within(purchased).getByRole("button", { name: "Show 20 more of 20 purchased items" }));
    expect(purchased.querySelectorAll("[data-item]")).toHaveLength(120);
  });
});
