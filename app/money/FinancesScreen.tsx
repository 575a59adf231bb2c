import type { ComponentChildren } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { localDateKey } from "../state/dates";
import { formatDate, formatMoney } from "../state/format";
import type { ScreenProps } from "../state/holder";
import { newId } from "../state/ids";
import { readNumber } from "../state/numbers";
import type { BudgetCategory, Member, Transaction } from "../state/types";
import { Button, Card, IconButton, LiveRegion, PageHeader, cx, useEditorState, useRowFocus } from "../kit";
import { CategoryEditor } from "./CategoryEditor";
import { exportFileName, exportFinancesCsv } from "./exportCsv";
import {
  budgetSubtitle,
  budgetUseLine,
  categoryLook,
  categorySpending,
  deleteCategory,
  deleteCategoryQuestion,
  deleteTransaction,
  monthFigures,
  monthTable,
  newCategory,
  newTransaction,
  personLabel,
  saveCategory,
  saveTransaction,
  setMonthlyIncome,
  signedAmount,
  type CategorySpending,
} from "./finances";
import { TransactionEditor } from "./TransactionEditor";

/** The transaction editor opens as "New transaction" from the header and as "Transaction" on a row. */
interface Editors {
  newTransaction: Transaction;
  transaction: Transaction;
  category: BudgetCategory;
}

/** The month's budget: income, spending and net, each category against its budget, the month's transactions. */
const exportFailedLine = "Could not export the CSV file.";

export function FinancesScreen({ state, update }: ScreenProps) {
  const editors = useEditorState<Editors>();
  const today = localDateKey(new Date());
  const { finances, members } = state;
  const figures = monthFigures(finances, today);
  const transaction = editors.recordOf("newTransaction") ?? editors.recordOf("transaction");

  // The file arrives out of sight (in Downloads): a screen reader hears that it was made.
  const [exported, setExported] = useState("");
  const [exportFailed, setExportFailed] = useState(false);
  const exportCsv = () => {
    const now = Date.now();
    try {
      exportFinancesCsv(state, now);
    } catch (failure) {
      console.warn("Kinnest: CSV export failed:", failure);
      setExportFailed(true);
      setExported(exportFailedLine);
      return;
    }
    setExportFailed(false);
    setExported(`Exported ${exportFileName(now)}`);
  };

  const page = useRef<HTMLDivElement>(null);
  const categoryFocus = useRowFocus(page, "category", '[data-add="category"]');
  const transactionFocus = useRowFocus(page, "transaction", '[data-add="transaction"]');
  const addTransaction = () => editors.edit("newTransaction", newTransaction(newId(), state, today));
  const addCategory = () => editors.edit("category", newCategory(newId()));
  const removeCategory = (category: BudgetCategory) => {
    if (!window.confirm(deleteCategoryQuestion)) return;
    categoryFocus.removing(category.id);
    update(deleteCategory(category.id));
  };

  return (
    <div ref={page}>
      <LiveRegion>{exported}</LiveRegion>
      <PageHeader
        icon="wallet"
        title="Finances"
        subtitle={budgetSubtitle(today)}
        action={
          <>
            <Button variant="neutral" onClick={exportCsv}>
              Export CSV
            </Button>
            <Button variant="neutral" icon="plus" onClick={addCategory} data-add="category">
              Category
            </Button>
            <Button icon="plus" onClick={addTransaction} data-add="transaction">
              Transaction
            </Button>
          </>
        }
      />
      {exportFailed && (
        <p class="mb-3 text-sm text-rose-600" data-export-error>
          {exportFailedLine}
        </p>
      )}

      <div class="grid gap-3 md:grid-cols-3">
        <Figure caption="Income (this month)" value={formatMoney(figures.income)} tone="text-emerald-600" name="income">
          <label class="flex items-center gap-2 text-xs text-slate-500">
            Recurring monthly:
            <IncomeField value={finances.monthlyIncome} onChange={(text) => update(setMonthlyIncome(text))} />
          </label>
        </Figure>
        <Figure caption="Spent" value={formatMoney(figures.spent)} tone="text-rose-600" name="spent">
          <p class="text-xs text-slate-500">{formatMoney(figures.budgetTotal)} budgeted</p>
        </Figure>
        <Figure
          caption="Net"
          value={formatMoney(figures.net)}
          tone={figures.net >= 0 ? "text-emerald-600" : "text-rose-600"}
          name="net"
        >
          <p class="text-xs text-slate-500">{budgetUseLine(figures.budgetUsed)}</p>
        </Figure>
      </div>

      <Card class="mt-4 p-5">
        <h2 class="mb-3 font-semibold text-slate-900">Categories</h2>
        {finances.categories.length === 0 ? (
          <p class="text-sm text-slate-500">No categories. Add one to start tracking.</p>
        ) : (
          <ul class="space-y-4">
            {categorySpending(finances, today).map((entry) => (
              <CategoryRow
                key={entry.category.id}
                entry={entry}
                onEdit={() => editors.edit("category", entry.category)}
                onDelete={() => removeCategory(entry.category)}
              />
            ))}
          </ul>
        )}
      </Card>

      <Card class="mt-4 p-5">
        <h2 class="mb-3 font-semibold text-slate-900">Transactions</h2>
        <TransactionTable
          transactions={monthTable(finances.transactions, today)}
          categories={finances.categories}
          members={members}
          onEdit={(record) => editors.edit("transaction", record)}
          onDelete={(record) => {
            transactionFocus.removing(record.id);
            update(deleteTransaction(record.id));
          }}
        />
      </Card>

      <TransactionEditor
        open={transaction !== null}
        transaction={transaction}
        isNew={editors.open?.editor === "newTransaction"}
        categories={finances.categories}
        members={members}
        onClose={editors.close}
        onSave={(saved) => {
          update(saveTransaction(saved));
          editors.close();
          transactionFocus.saved();
        }}
      />
      <CategoryEditor
        open={editors.recordOf("category") !== null}
        category={editors.recordOf("category")}
        onClose={editors.close}
        onSave={(category) => {
          update(saveCategory(category));
          editors.close();
          categoryFocus.saved();
        }}
      />
    </div>
  );
}

interface FigureProps {
  caption: string;
  value: string;
  tone: string;
  name: string;
  children: ComponentChildren;
}

function Figure({ caption, value, tone, name, children }: FigureProps) {
  return (
    <Card class="p-5" data-figure={name}>
      <p class="text-xs font-semibold uppercase tracking-wide text-slate-500">{caption}</p>
      <p class={cx("mt-1 text-2xl font-bold", tone)} data-value>
        {value}
      </p>
      <div class="mt-2">{children}</div>
    </Card>
  );
}

/**
 * The recurring monthly income, written to the document on every keystroke. The box keeps the text
 * as typed ("12." on the way to "12.5") and takes the document's number when it changes elsewhere.
 */
function IncomeField({ value, onChange }: { value: number; onChange: (text: string) => void }) {
  const [text, setText] = useState(() => String(readNumber(String(value ?? ""))));
  useEffect(() => {
    if (readNumber(text) !== readNumber(String(value ?? ""))) setText(String(readNumber(String(value ?? ""))));
  }, [value]);
  return (
    <input
      type="number"
      min={0}
      step="any"
      value={text}
      aria-label="Recurring monthly income"
      class="w-28 rounded-lg border border-slate-200 px-2 py-1 text-sm text-slate-900 outline-none focus:border-brand-400 focus:ring-2 focus:ring-brand-300"
      onInput={(e) => {
        setText(e.currentTarget.value);
        onChange(e.currentTarget.value);
      }}
    />
  );
}

interface CategoryRowProps {
  entry: CategorySpending;
  onEdit: () => void;
  onDelete: () => void;
}

function CategoryRow({ entry, onEdit, onDelete }: CategoryRowProps) {
  const { category, spent, overBudget, barPercent, barColor } = entry;
  return (
    <li data-category={category.id} data-over-budget={overBudget || undefined}>
      <div class="flex items-center gap-2">
        <span class="h-3 w-3 shrink-0 rounded-full" style={{ backgroundColor: category.color }} />
        <span class="min-w-0 flex-1 truncate text-sm font-medium text-slate-800">{category.name}</span>
        <span class={cx("whitespace-nowrap text-sm", overBudget && "font-bold")} data-amounts>
          <span class={overBudget ? "text-rose-600" : "text-slate-700"}>{formatMoney(spent)}</span>{" "}
          <span class="text-slate-500">/ {formatMoney(category.budgeted)}</span>
        </span>
        <IconButton label="Edit category" target={category.name} icon="pencil" size="compact" onClick={onEdit} />
        <IconButton
          label="Delete category"
          target={category.name}
          icon="trash"
          tone="danger"
          size="compact"
          onClick={onDelete}
        />
      </div>
      <div class="mt-2 h-2 overflow-hidden rounded-full bg-slate-100">
        <div
          class="h-full rounded-full"
          data-bar
          style={{ width: `${barPercent}%`, backgroundColor: barColor }}
        />
      </div>
    </li>
  );
}

/** What a row's buttons act on, for assistive technology: its note, or its date and amount. */
function rowName(transaction: Transaction): string {
  return transaction.note ? transaction.note : `${formatDate(transaction.date)} ${signedAmount(transaction)}`;
}

interface TransactionTableProps {
  transactions: Transaction[];
  categories: readonly BudgetCategory[];
  members: readonly Member[];
  onEdit: (transaction: Transaction) => void;
  onDelete: (transaction: Transaction) => void;
}

function TransactionTable({ transactions, categories, members, onEdit, onDelete }: TransactionTableProps) {
  if (transactions.length === 0) {
    return <p class="text-sm text-slate-500">No transactions yet this month.</p>;
  }
  return (
    <div class="-mx-5 overflow-x-auto px-5">
      <table class="w-full min-w-[36rem] text-sm">
        <thead>
          <tr class="border-b border-slate-100 text-left text-xs font-semibold uppercase tracking-wide text-slate-500">
            <th class="py-2 pr-3 font-semibold">Date</th>
            <th class="py-2 pr-3 font-semibold">Description</th>
            <th class="py-2 pr-3 font-semibold">Category</th>
            <th class="py-2 pr-3 font-semibold">Person</th>
            <th class="py-2 pr-3 text-right font-semibold">Amount</th>
            <th class="w-16 py-2" />
          </tr>
        </thead>
        <tbody>
          {transactions.map((transaction) => {
            const look = categoryLook(categories, transaction.categoryId);
            return (
              <tr key={transaction.id} class="group border-b border-slate-50 last:border-0" data-transaction={transaction.id}>
                <td class="whitespace-nowrap py-2 pr-3 text-slate-600">
                  {formatDate(transaction.date)}
                  {transaction.recurring && (
                    <span class="ml-2 rounded-full bg-brand-50 px-2 py-0.5 text-[10px] font-semibold text-brand-700">
                      Recurs
                    </span>
                  )}
                </td>
                <td class="py-2 pr-3 text-slate-800">{transaction.note ? transaction.note : "-"}</td>
                <td class="whitespace-nowrap py-2 pr-3 text-slate-600">
                  <span class="mr-2 inline-block h-2.5 w-2.5 rounded-full align-middle" style={{ backgroundColor: look.color }} />
                  {look.name}
                </td>
                <td class="whitespace-nowrap py-2 pr-3 text-slate-600">{personLabel(members, transaction.memberId)}</td>
                <td
                  class={cx(
                    "whitespace-nowrap py-2 pr-3 text-right font-medium",
                    transaction.type === "income" ? "text-emerald-600" : "text-slate-700",
                  )}
                >
                  {signedAmount(transaction)}
                </td>
                <td class="py-2">
                  <div class="flex justify-end gap-0.5 opacity-0 group-focus-within:opacity-100 group-hover:opacity-100 pointer-coarse:opacity-100">
                    <IconButton
                      label="Edit transaction"
                      target={rowName(transaction)}
                      icon="pencil"
                      size="compact"
                      iconAfterPaint
                      onClick={() => onEdit(transaction)}
                    />
                    <IconButton
                      label="Delete transaction"
                      target={rowName(transaction)}
                      icon="trash"
                      tone="danger"
                      size="compact"
                      iconAfterPaint
                      onClick={() => onDelete(transaction)}
                    />
                  </div>
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}
