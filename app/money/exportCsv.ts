// The finance export: every transaction of every month as a CSV file the family opens in a
// spreadsheet. UTF-8 without a byte-order mark, LF between lines and none after the last, the
// transactions by date with ties in stored order.

import { readAmount } from "../state/format";
import type { FamilyState, MomentText, Transaction } from "../state/types";

export const csvHeader = "date,type,amount,category,member,note";

/**
 * Spreadsheets run a cell that begins with one of these as a formula (=HYPERLINK(...), +cmd|...),
 * so a text field that begins with one is written with a leading apostrophe, which they show as
 * plain text.
 */
const formulaStart = /^[=+\-@\t\r]/;

function defused(text: string): string {
  return formulaStart.test(text) ? "'" + text : text;
}

function quoted(text: string): string {
  return '"' + text.replace(/"/g, '""') + '"';
}

/** A category or member name: bare, or quoted when it holds a comma, a double quote or a line break. */
export function nameField(name: string | undefined): string {
  const text = defused(name ?? "");
  return /[",\n\r]/.test(text) ? quoted(text) : text;
}

/** The note, always between double quotes; a missing note is two double quotes. */
export function noteField(note: string | undefined): string {
  return quoted(defused(typeof note === "string" ? note : ""));
}

/** A plain decimal: no sign of currency, no grouping, no exponent, no trailing zeros (1250.5, 30). */
export function amountField(amount: unknown): string {
  const value = readAmount(amount);
  const text = String(value);
  if (!/e/i.test(text)) return text;
  return new Intl.NumberFormat("en-US", { useGrouping: false, maximumFractionDigits: 20 }).format(value);
}

/** One line of the file. */
export function csvLine(transaction: Transaction, doc: Pick<FamilyState, "members" | "finances">): string {
  const category =
    transaction.categoryId === undefined
      ? undefined
      : doc.finances.categories.find((c) => c.id === transaction.categoryId);
  const member =
    transaction.memberId === undefined ? undefined : doc.members.find((m) => m.id === transaction.memberId);
  return [
    transaction.date ?? "",
    transaction.type ?? "",
    amountField(transaction.amount),
    nameField(category?.name),
    nameField(member?.name),
    noteField(transaction.note),
  ].join(",");
}

/** The whole file: the header, then one line per transaction, earliest date first. */
export function financesCsv(doc: Pick<FamilyState, "members" | "finances">): string {
  // A stable sort of a copy: transactions of one date keep their stored order.
  const byDate = [...doc.finances.transactions].sort((a, b) =>
    a.date === b.date ? 0 : (a.date ?? "") < (b.date ?? "") ? -1 : 1,
  );
  return [csvHeader, ...byDate.map((transaction) => csvLine(transaction, doc))].join("\n");
}

/** "kinnest-finances-" and the UTC date of the moment, YYYY-MM-DD, then ".csv". */
export function exportFileName(now: number | MomentText): string {
  return `kinnest-finances-${new Date(now).toISOString().slice(0, 10)}.csv`;
}

/**
 * Hands the file to the web view as a download of a generated Blob: an object address, a
 * temporary link named with the file name, a click on it, and the address revoked right after.
 * Revoking at once is safe: chromium and WebKitGTK 2.50 both take hold of the Blob when the click
 * starts the download (the desktop shell's test exports through this very path).
 */
export function exportFinancesCsv(doc: FamilyState, now: number = Date.now()): void {
  const blob = new Blob([financesCsv(doc)], { type: "text/csv" });
  const address = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = address;
  link.download = exportFileName(now);
  link.style.display = "none";
  document.body.append(link);
  try {
    link.click();
  } finally {
    link.remove();
    URL.revokeObjectURL(address);
  }
}
