import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultState } from "../state/defaults";
import type { FamilyState, Member, Transaction } from "../state/types";
import { amountField, csvLine, exportFileName, exportFinancesCsv, financesCsv, nameField, noteField } from "./exportCsv";

function docWith(
  transactions: Transaction[],
  categories: Array<{ id: string; name: string }> = [],
  members: Array<{ id: string; name: string }> = [],
): FamilyState {
  const doc = defaultState();
  return {
    ...doc,
    members: members.map((m) => ({ role: "parent", age: "", color: "#6366f1", ...m }) as Member),
    finances: {
      ...doc.finances,
      categories: categories.map((c) => ({ budgeted: 0, color: "#10b981", ...c })),
      transactions,
    },
  };
}

function tx(fields: Partial<Transaction>): Transaction {
  return { id: "t", date: "2026-12-01", type: "expense", amount: 1, note: "", ...fields };
}

describe("fields", () => {
  it.each([
    ["Groceries", "Groceries"],
    ["Food, drink", '"Food, drink"'],
    ['The "big" shop', '"The ""big"" shop"'],
    ["Two\nlines", '"Two\nlines"'],
    ["Carriage\rreturn", '"Carriage\rreturn"'],
    ["", ""],
    [undefined, ""],
    // Spreadsheets run such cells as formulas: a leading apostrophe keeps them text.
    ["=HYPERLINK(1)", "'=HYPERLINK(1)"],
    ["+1", "'+1"],
    ["-1", "'-1"],
    ["@SUM(A1)", "'@SUM(A1)"],
    ["\tTab", "'\tTab"],
    ["=1,2", `"'=1,2"`],
  ])("the name %j is written %j", (name, field) => {
    expect(nameField(name)).toBe(field);
  });

  it.each([
    ["Weekly shop", '"Weekly shop"'],
    ["", '""'],
    ['"', '""""'],
    ['Say "hi"', '"Say ""hi"""'],
    ["a, b", '"a, b"'],
    ["=cmd|' /C calc'!A0", `"'=cmd|' /C calc'!A0"`],
    ["\rstart", `"'\rstart"`],
    [undefined, '""'],
  ])("the note %j is written %j", (note, field) => {
    expect(noteField(note)).toBe(field);
  });

  it.each([
    [1250.5, "1250.5"],
    [30, "30"],
    [0.99, "0.99"],
    [1200, "1200"],
    [1e21, "1000000000000000000000"],
    [1e-7, "0.0000001"],
    [undefined, "0"],
    [Number.NaN, "0"],
    ["42.50", "42.5"],
  ])("the amount %j is written %s", (amount, field) => {
    expect(amountField(amount)).toBe(field);
  });
});

describe("lines", () => {
  it("writes the six fields of an expense", () => {
    const doc = docWith(
      [tx({ amount: 42.5, categoryId: "g", memberId: "s", note: "Weekly shop" })],
      [{ id: "g", name: "Groceries" }],
      [{ id: "s", name: "Sam" }],
    );
    expect(csvLine(doc.finances.transactions[0], doc)).toBe('2026-12-01,expense,42.5,Groceries,Sam,"Weekly shop"');
  });

  it("keeps six fields for a removed member, a deleted category and a category with a comma", () => {
    const doc = docWith(
      [
        tx({ categoryId: "gone", memberId: "gone", note: "x" }),
        tx({ categoryId: "c", note: "y" }),
      ],
      [{ id: "c", name: "Food, drink" }],
    );
    expect(csvLine(doc.finances.transactions[0], doc)).toBe('2026-12-01,expense,1,,,"x"');
    expect(csvLine(doc.finances.transactions[1], doc)).toBe('2026-12-01,expense,1,"Food, drink",,"y"');
  });
});

describe("the file", () => {
  it("is the header alone with no transactions", () => {
    expect(financesCsv(docWith([]))).toBe("date,type,amount,category,member,note");
  });

  it("orders by date with ties in stored order, LF between lines and none after the last", () => {
    const doc = docWith([
      tx({ id: "1", date: "2026-12-03", note: "first of the 3rd" }),
      tx({ id: "2", date: "2026-11-30", type: "income", amount: 1200, note: "" }),
      tx({ id: "3", date: "2026-12-03", note: "second of the 3rd" }),
    ]);
    expect(financesCsv(doc)).toBe(
      [
        "date,type,amount,category,member,note",
        '2026-11-30,income,1200,,,""',
        '2026-12-03,expense,1,,,"first of the 3rd"',
        '2026-12-03,expense,1,,,"second of the 3rd"',
      ].join("\n"),
    );
    expect(doc.finances.transactions.map(({ id }) => id)).toEqual(["1", "2", "3"]);
  });

  it.each([
    // 23:30 on 31 December at UTC-5 is already 1 January in UTC.
    ["2026-12-31T23:30:00-05:00", "kinnest-finances-2027-01-01.csv"],
    ["2026-12-14T00:00:00Z", "kinnest-finances-2026-12-14.csv"],
    ["2026-12-14T08:00:00+10:00", "kinnest-finances-2026-12-13.csv"],
  ])("is named for the UTC date of %s", (moment, name) => {
    expect(exportFileName(Date.parse(moment))).toBe(name);
  });
});

describe("exportFinancesCsv", () => {
  afterEach(() => vi.restoreAllMocks());

  it("clicks a link to a text/csv Blob named for the UTC date and revokes the address right after", async () => {
    const blobs: Blob[] = [];
    const events: string[] = [];
    vi.spyOn(URL, "createObjectURL").mockImplementation((blob) => {
      blobs.push(blob as Blob);
      return "blob:kinnest/1";
    });
    vi.spyOn(URL, "revokeObjectURL").mockImplementation((address) => events.push(`revoke ${address}`));
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      events.push(`click ${this.download} ${this.getAttribute("href")} ${this.isConnected}`);
    });
    const doc = docWith([tx({ note: "é" })]);
    exportFinancesCsv(doc, Date.parse("2026-12-14T12:00:00Z"));
    expect(events).toEqual(["click kinnest-finances-2026-12-14.csv blob:kinnest/1 true", "revoke blob:kinnest/1"]);
    expect(blobs[0].type).toBe("text/csv");
    const bytes = new Uint8Array(await blobs[0].arrayBuffer());
    // UTF-8 without a byte-order mark.
    expect([...bytes.slice(0, 4)]).toEqual([...new TextEncoder().encode("date")]);
    expect(new TextDecoder().decode(bytes)).toBe(financesCsv(doc));
    expect(document.querySelectorAll("a").length).toBe(0);
  });
});
