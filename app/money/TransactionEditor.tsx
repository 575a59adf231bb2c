import { useState } from "preact/hooks";
import { readNumber } from "../state/numbers";
import type { BudgetCategory, Member, RecurringInterval, Transaction, TransactionType } from "../state/types";
import { EditorFooter, EditorGate, Field, Modal, StandardInput, StandardSelect, cx } from "../kit";
import { canSaveTransaction, withOptional } from "./finances";
import { recurringIntervals } from "./recurring";

export interface TransactionEditorProps {
  open: boolean;
  transaction: Transaction | null | undefined;
  /** Opened from the header's "Transaction" button rather than on a row. */
  isNew: boolean;
  categories: readonly BudgetCategory[];
  members: readonly Member[];
  onClose: () => void;
  onSave: (transaction: Transaction) => void;
}

/** The add and edit dialog of a transaction, working on a copy refilled each time it opens. */
export function TransactionEditor(props: TransactionEditorProps) {
  return (
    <EditorGate open={props.open} record={props.transaction}>
      {(transaction) => <TransactionDialog {...props} transaction={transaction} />}
    </EditorGate>
  );
}

const types: readonly TransactionType[] = ["expense", "income"];
const recurrences: ReadonlyArray<RecurringInterval | "none"> = ["none", ...recurringIntervals];

function capitalised(word: string): string {
  return word.charAt(0).toUpperCase() + word.slice(1);
}

interface ChoiceRowProps<T extends string> {
  values: readonly T[];
  chosen: string;
  onChoose: (value: T) => void;
}

/** Equal-width toggle buttons, the chosen one filled in the brand colour. */
function ChoiceRow<T extends string>({ values, chosen, onChoose }: ChoiceRowProps<T>) {
  return (
    <div class="grid gap-2" style={{ gridTemplateColumns: `repeat(${values.length}, minmax(0, 1fr))` }} role="group">
      {values.map((value) => (
        <button
          key={value}
          type="button"
          aria-pressed={chosen === value}
          class={cx(
            "rounded-xl border px-2 py-2 text-sm font-medium transition-colors",
            chosen === value
              ? "border-brand-600 bg-brand-600 text-white"
              : "border-slate-200 bg-white text-slate-600 hover:bg-slate-50",
          )}
          onClick={() => onChoose(value)}
        >
          {capitalised(value)}
        </button>
      ))}
    </div>
  );
}

function TransactionDialog({
  transaction,
  isNew,
  categories,
  members,
  onClose,
  onSave,
}: TransactionEditorProps & { transaction: Transaction }) {
  const [copy, setCopy] = useState<Transaction>(transaction);
  // The amount box shows empty while the amount is 0; its text becomes a number on saving.
  const [amountText, setAmountText] = useState(() =>
    readNumber(String(transaction.amount ?? "")) === 0 ? "" : String(transaction.amount),
  );
  const edit = (change: (current: Transaction) => Transaction) => setCopy(change);

  // A reference to a deleted category or a removed member shows as no choice while the copy keeps it.
  const categoryChoice = categories.some((c) => c.id === copy.categoryId) ? (copy.categoryId as string) : "";
  const memberChoice = members.some((m) => m.id === copy.memberId) ? (copy.memberId as string) : "";

  const footer = (
    <EditorFooter
      canSave={canSaveTransaction(amountText, copy.date ?? "")}
      onCancel={onClose}
      onSave={() => onSave({ ...copy, amount: readNumber(amountText) })}
    />
  );

  return (
    <Modal open onClose={onClose} title={isNew ? "New transaction" : "Transaction"} footer={footer}>
      <Field label="Type">
        <ChoiceRow values={types} chosen={copy.type} onChoose={(type) => edit((c) => ({ ...c, type }))} />
      </Field>
      <div class="grid grid-cols-2 gap-3">
        <Field label="Amount">
          <StandardInput
            type="number"
            min={0}
            step="0.01"
            value={amountText}
            onInput={(e) => setAmountText(e.currentTarget.value)}
          />
        </Field>
        <Field label="Date">
          <StandardInput
            type="date"
            value={copy.date ?? ""}
            onInput={(e) => {
              const date = e.currentTarget.value;
              edit((c) => ({ ...c, date }));
            }}
          />
        </Field>
      </div>
      <Field label="Category">
        <StandardSelect
          value={categoryChoice}
          onChange={(e) => {
            const id = e.currentTarget.value;
            edit((c) => withOptional(c, "categoryId", id));
          }}
        >
          <option value="">Uncategorised</option>
          {categories.map((category) => (
            <option key={category.id} value={category.id}>
              {category.name}
            </option>
          ))}
        </StandardSelect>
      </Field>
      <Field label="Person (optional)">
        <StandardSelect
          value={memberChoice}
          onChange={(e) => {
            const id = e.currentTarget.value;
            edit((c) => withOptional(c, "memberId", id));
          }}
        >
          <option value="">-</option>
          {members.map((member) => (
            <option key={member.id} value={member.id}>
              {member.name}
            </option>
          ))}
        </StandardSelect>
      </Field>
      <Field label="Note (optional)">
        <StandardInput
          type="text"
          value={copy.note ?? ""}
          placeholder="e.g. Weekly groceries"
          onInput={(e) => {
            const note = e.currentTarget.value;
            edit((c) => ({ ...c, note }));
          }}
        />
      </Field>
      <Field label="Recurring" hint="Auto-create a copy each cycle.">
        <ChoiceRow
          values={recurrences}
          chosen={copy.recurring ?? "none"}
          onChoose={(value) =>
            edit((c) => withOptional(c, "recurring", value === "none" ? undefined : value))
          }
        />
      </Field>
    </Modal>
  );
}
