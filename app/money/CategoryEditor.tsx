import { useState } from "preact/hooks";
import { readNumber } from "../state/numbers";
import { categoryColors } from "../state/palettes";
import type { BudgetCategory } from "../state/types";
import { EditorFooter, EditorGate, Field, Modal, StandardInput, cx, useWorkingCopy } from "../kit";
import { canSaveCategory } from "./finances";

export interface CategoryEditorProps {
  open: boolean;
  category: BudgetCategory | null | undefined;
  onClose: () => void;
  onSave: (category: BudgetCategory) => void;
}

/** The add and edit dialog of a budget category, working on a copy refilled each time it opens. */
export function CategoryEditor(props: CategoryEditorProps) {
  return (
    <EditorGate open={props.open} record={props.category}>
      {(category) => <CategoryDialog {...props} category={category} />}
    </EditorGate>
  );
}

function CategoryDialog({ category, onClose, onSave }: CategoryEditorProps & { category: BudgetCategory }) {
  const { copy, edit } = useWorkingCopy(category);
  const [budgetText, setBudgetText] = useState(() => String(readNumber(String(category.budgeted ?? ""))));

  const footer = (
    <EditorFooter
      canSave={canSaveCategory(copy)}
      onCancel={onClose}
      onSave={() => onSave({ ...copy, budgeted: readNumber(budgetText) })}
    />
  );

  return (
    <Modal
      open
      onClose={onClose}
      title={category.name !== "" ? "Edit category" : "New category"}
      footer={footer}
    >
      <Field label="Name">
        <StandardInput
          type="text"
          value={copy.name}
          onInput={(e) => {
            edit({ name: e.currentTarget.value });
          }}
        />
      </Field>
      <Field label="Monthly budget">
        <StandardInput
          type="number"
          min={0}
          step="0.01"
          value={budgetText}
          onInput={(e) => setBudgetText(e.currentTarget.value)}
        />
      </Field>
      <Field label="Color">
        <div class="flex flex-wrap gap-2">
          {categoryColors.map((color) => (
            <button
              key={color}
              type="button"
              aria-label={color}
              aria-pressed={copy.color === color}
              class={cx(
                "h-8 w-8 rounded-full ring-2 ring-offset-2",
                copy.color === color ? "ring-slate-900" : "ring-transparent",
              )}
              style={{ backgroundColor: color }}
              onClick={() => edit({ color })}
            />
          ))}
        </div>
      </Field>
    </Modal>
  );
}
