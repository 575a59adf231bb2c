import { cleanup, fireEvent, screen, within } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { renderScreen } from "../testing/screenHarness";
import type { BudgetCategory, Finances, Member, Transaction } from "../state/types";
import { FinancesScreen } from "./FinancesScreen";

const groceries: BudgetCategory = { id: "groceries", name: "Groceries", budgeted: 100, color: "#10b981" };
const kids: BudgetCategory = { id: "kids", name: "Kids", budgeted: 0, color: "#f59e0b" };
const sam: Member = { id: "sam", name: "Sam", role: "parent", age: "", color: "#6366f1" };

function tx(id: string, fields: Partial<Transaction> = {}): Transaction {
  return { id, date: "2026-12-10", type: "expense", amount: 10, note: id, categoryId: "groceries", ...fields };
}

function renderFinances(finances: Partial<Finances>, members: Member[] = [sam]) {
  return renderScreen((props) => <FinancesScreen {...props} />, {
    members,
    finances: { monthlyIncome: 0, categories: [groceries, kids], transactions: [], ...finances },
  });
}

const dialog = () => screen.getByRole("dialog");
const figureValue = (name: string) => document.querySelector(`[data-figure=${name}] [data-value]`)?.textContent;
const rowNotes = () => [...document.querySelectorAll("[data-transaction]")].map((row) => row.children[1].textContent);
const categoryRow = (id: string) => document.querySelector<HTMLElement>(`[data-category=${id}]`)!;

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2026, 11, 14, 12, 0), toFake: ["Date"] });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("FinancesScreen", () => {
  it("shows the month, the empty texts and no budget without categories or transactions", () => {
    renderFinances({ categories: [] });
    expect(screen.getByText("Budget for December 2026")).toBeTruthy();
    expect(screen.getByText("No categories. Add one to start tracking.")).toBeTruthy();
    expect(screen.getByText("No transactions yet this month.")).toBeTruthy();
    expect(screen.getByText("No budget set")).toBeTruthy();
    expect([figureValue("income"), figureValue("spent"), figureValue("net")]).toEqual(["$0", "$0", "$0"]);
  });

  it("draws an over-budget category in red and bold, one at its budget in its own colour", () => {
    renderFinances({
      categories: [groceries, { ...kids, budgeted: 50 }],
      transactions: [tx("a", { amount: 100.01 }), tx("b", { amount: 50, categoryId: "kids" })],
    });
    const over = categoryRow("groceries");
    expect(over.dataset.overBudget).toBe("true");
    expect(over.querySelector<HTMLElement>("[data-bar]")!.style.backgroundColor).toMatch(/#ef4444|rgb\(239, 68, 68\)/);
    expect(over.querySelector("[data-amounts]")!.className).toContain("font-bold");
    expect(over.querySelector("[data-amounts] span")!.className).toContain("text-rose-600");
    const full = categoryRow("kids");
    expect(full.dataset.overBudget).toBeUndefined();
    expect(full.querySelector<HTMLElement>("[data-bar]")!.style.width).toBe("100%");
    expect(full.querySelector("[data-amounts]")!.textContent).toBe("$50 / $50");
  });

  it("shows a negative net in red as $-100 with the budget use capped at 100", () => {
    renderFinances({ monthlyIncome: 400, categories: [{ ...groceries, budgeted: 400 }], transactions: [tx("a", { amount: 500 })] });
    expect(figureValue("net")).toBe("$-100");
    expect(document.querySelector("[data-figure=net] [data-value]")!.className).toContain("text-rose-600");
    expect(screen.getByText("100% of budget used")).toBeTruthy();
  });

  it("lists this month's transactions latest first, ties in stored order, with badges and fallbacks", () => {
    renderFinances({
      transactions: [
        tx("first of the 10th"),
        tx("template", { date: "2026-12-12", recurring: "monthly", type: "income", amount: 1200 }),
        tx("copy", { date: "2026-12-01", recurringFromId: "x", categoryId: "deleted", memberId: "gone" }),
        tx("second of the 10th", { note: "", memberId: "sam" }),
        tx("last month", { date: "2026-11-30" }),
        tx("last year", { date: "2025-12-10" }),
      ],
    });
    expect(rowNotes()).toEqual(["template", "first of the 10th", "-", "copy"]);
    const rows = [...document.querySelectorAll<HTMLElement>("[data-transaction]")];
    expect(rows[0].textContent).toContain("Recurs");
    expect(rows[0].textContent).toContain("+$1,200");
    expect(rows[3].textContent).not.toContain("Recurs");
    expect(within(rows[3]).getByText("Uncategorised")).toBeTruthy();
    expect(rows[3].children[3].textContent).toBe("-");
    expect(rows[2].children[3].textContent).toBe("Sam");
    expect(rows[1].children[4].textContent).toBe("-$10");
  });

  it("asks before deleting a category: Cancel keeps it, OK removes it and keeps its transactions", () => {
    const confirm = vi.fn(() => false);
    vi.stubGlobal("confirm", confirm);
    const latest = renderFinances({ transactions: [tx("a")] });
    // Row buttons say what they act on.
    fireEvent.click(screen.getByRole("button", { name: "Delete category Groceries" }));
    expect(confirm).toHaveBeenCalledWith("Delete this category? Transactions in it will be kept but uncategorised.");
    expect(latest.doc.finances.categories.map(({ id }) => id)).toEqual(["groceries", "kids"]);
    confirm.mockReturnValue(true);
    fireEvent.click(within(categoryRow("groceries")).getByRole("button", { name: /^Delete category/ }));
    expect(latest.doc.finances.categories.map(({ id }) => id)).toEqual(["kids"]);
    expect(latest.doc.finances.transactions).toEqual([tx("a")]);
    expect(screen.getByText("Uncategorised")).toBeTruthy();
    vi.unstubAllGlobals();
  });

  it("deletes a transaction without asking", () => {
    const confirm = vi.fn(() => true);
    vi.stubGlobal("confirm", confirm);
    const latest = renderFinances({ transactions: [tx("a"), tx("b")] });
    fireEvent.click(within(document.querySelector<HTMLElement>("[data-transaction=a]")!).getByRole("button", { name: /^Delete transaction/ }));
    expect(latest.doc.finances.transactions.map(({ id }) => id)).toEqual(["b"]);
    expect(confirm).not.toHaveBeenCalled();
    vi.unstubAllGlobals();
  });

  it.each([
    ["3000", 3000],
    ["12.5", 12.5],
    ["", 0],
  ])("stores the monthly income field %j as %s on every keystroke", (text, stored) => {
    const latest = renderFinances({ monthlyIncome: 7 });
    fireEvent.input(screen.getByLabelText("Recurring monthly income"), { target: { value: text } });
    expect(latest.doc.finances.monthlyIncome).toBe(stored);
    expect(Number.isNaN(latest.doc.finances.monthlyIncome)).toBe(false);
  });

  it("exports the document when Export CSV is pressed", () => {
    const created = vi.spyOn(URL, "createObjectURL").mockReturnValue("blob:x");
    vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
    const clicked = vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(() => {});
    renderFinances({ transactions: [tx("a")] });
    fireEvent.click(screen.getByRole("button", { name: "Export CSV" }));
    expect(created).toHaveBeenCalledTimes(1);
    expect(clicked).toHaveBeenCalledTimes(1);
    // Announced, since the file arrives out of sight.
    expect(screen.getByRole("status").textContent).toMatch(/^Exported kinnest-finances-\d{4}-\d{2}-\d{2}\.csv$/);
  });

  it("says so, on the page and to a screen reader, when the export fails, and clears it on the next success", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(() => {});
    const created = vi.spyOn(URL, "createObjectURL").mockImplementationOnce(() => {
      throw new Error("no blobs here");
    });
    renderFinances({ transactions: [tx("a")] });
    const exportButton = screen.getByRole("button", { name: "Export CSV" });
    fireEvent.click(exportButton);
    expect(document.querySelector("[data-export-error]")?.textContent).toBe("Could not export the CSV file.");
    expect(screen.getByRole("status").textContent).toBe("Could not export the CSV file.");
    expect(warn).toHaveBeenCalled();

    created.mockReturnValue("blob:x");
    fireEvent.click(exportButton);
    expect(document.querySelector("[data-export-error]")).toBeNull();
    expect(screen.getByRole("status").textContent).toMatch(/^Exported /);
  });
});

describe("TransactionEditor", () => {
  const save = () => within(dialog()).getByRole("button", { name: "Save" });
  const amount = () => within(dialog()).getByRole("spinbutton");
  const date = () => dialog().querySelector<HTMLInputElement>("input[data-kind=date]")!;

  it("starts a new expense of today for the first category and member; Save needs an amount and a date", () => {
    const latest = renderFinances({});
    fireEvent.click(screen.getByRole("button", { name: "Transaction" }));
    expect(within(dialog()).getByText("New transaction")).toBeTruthy();
    expect(amount()).toHaveProperty("value", "");
    expect(date().value).toBe("2026-12-14");
    expect(save()).toHaveProperty("disabled", true);
    for (const [text, enabled] of [["0", false], ["", false], ["0.01", true]] as const) {
      fireEvent.input(amount(), { target: { value: text } });
      expect(save()).toHaveProperty("disabled", !enabled);
    }
    fireEvent.input(date(), { target: { value: "" } });
    expect(save()).toHaveProperty("disabled", true);
    fireEvent.input(date(), { target: { value: "2026-12-02" } });
    fireEvent.input(within(dialog()).getByPlaceholderText("e.g. Weekly groceries"), { target: { value: " Milk " } });
    fireEvent.click(within(dialog()).getByRole("button", { name: "Monthly" }));
    fireEvent.click(save());
    expect(latest.doc.finances.transactions).toEqual([
      {
        id: expect.any(String),
        date: "2026-12-02",
        type: "expense",
        amount: 0.01,
        note: " Milk ",
        categoryId: "groceries",
        memberId: "sam",
        recurring: "monthly",
      },
    ]);
  });

  it("edits in place; Uncategorised, - and None remove their fields; a copy keeps its template id", () => {
    const copy = tx("c", { memberId: "sam", recurringFromId: "tpl", recurring: "weekly" });
    const latest = renderFinances({ transactions: [tx("a"), copy] });
    fireEvent.click(within(document.querySelector<HTMLElement>("[data-transaction=c]")!).getByRole("button", { name: /^Edit transaction/ }));
    expect(within(dialog()).getByText("Transaction")).toBeTruthy();
    const [category, person] = within(dialog()).getAllByRole("combobox");
    fireEvent.change(category, { target: { value: "" } });
    fireEvent.change(person, { target: { value: "" } });
    fireEvent.click(within(dialog()).getByRole("button", { name: "None" }));
    fireEvent.click(within(dialog()).getByRole("button", { name: "Income" }));
    fireEvent.click(save());
    expect(latest.doc.finances.transactions).toEqual([
      tx("a"),
      { id: "c", date: "2026-12-10", type: "income", amount: 10, note: "c", recurringFromId: "tpl" },
    ]);
  });

  it("shows Uncategorised and - for a deleted category and a removed member while keeping them", () => {
    const latest = renderFinances({ transactions: [tx("a", { categoryId: "deleted", memberId: "gone" })] });
    fireEvent.click(screen.getByRole("button", { name: /^Edit transaction/ }));
    const [category, person] = within(dialog()).getAllByRole("combobox") as HTMLSelectElement[];
    expect([category.value, person.value]).toEqual(["", ""]);
    fireEvent.input(amount(), { target: { value: "11" } });
    fireEvent.click(save());
    expect(latest.doc.finances.transactions[0]).toMatchObject({ categoryId: "deleted", memberId: "gone", amount: 11 });
  });

  it("drops the changes on Cancel and refills the fields when opened again", () => {
    const latest = renderFinances({ transactions: [tx("a")] });
    fireEvent.click(screen.getByRole("button", { name: /^Edit transaction/ }));
    fireEvent.input(amount(), { target: { value: "99" } });
    fireEvent.click(within(dialog()).getByRole("button", { name: "Cancel" }));
    expect(latest.doc.finances.transactions).toEqual([tx("a")]);
    fireEvent.click(screen.getByRole("button", { name: /^Edit transaction/ }));
    expect(amount()).toHaveProperty("value", "10");
  });
});

describe("CategoryEditor", () => {
  it("adds a category named as typed, with an emptied budget as 0 and the chosen colour", () => {
    const latest = renderFinances({ categories: [] });
    fireEvent.click(screen.getByRole("button", { name: "Category" }));
    expect(within(dialog()).getByText("New category")).toBeTruthy();
    const save = within(dialog()).getByRole("button", { name: "Save" });
    const [name] = within(dialog()).getAllByRole("textbox");
    fireEvent.input(name, { target: { value: "   " } });
    expect(save).toHaveProperty("disabled", true);
    fireEvent.input(name, { target: { value: " Pets " } });
    fireEvent.input(within(dialog()).getByRole("spinbutton"), { target: { value: "" } });
    fireEvent.click(within(dialog()).getByRole("button", { name: "#ec4899" }));
    fireEvent.click(save);
    expect(latest.doc.finances.categories).toEqual([{ id: expect.any(String), name: " Pets ", budgeted: 0, color: "#ec4899" }]);
  });

  it("edits a category in its place", () => {
    const latest = renderFinances({});
    fireEvent.click(within(categoryRow("groceries")).getByRole("button", { name: /^Edit category/ }));
    expect(within(dialog()).getByText("Edit category")).toBeTruthy();
    expect(within(dialog()).getByRole("spinbutton")).toHaveProperty("value", "100");
    fireEvent.input(within(dialog()).getByRole("spinbutton"), { target: { value: "250.5" } });
    fireEvent.click(within(dialog()).getByRole("button", { name: "Save" }));
    expect(latest.doc.finances.categories).toEqual([{ ...groceries, budgeted: 250.5 }, kids]);
  });
});
