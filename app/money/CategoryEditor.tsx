import { useRef, useState } from "preact/hooks";
import { readNumber } from "../state/numbers";
import { categoryColors } from "../state/palettes";
import type { BudgetCategory } from "../state/types";
import { EditorFooter, Field, Modal, StandardInput, cx } from "../frame/kit";
import { canSaveCategory } from "./finances";

export interface CategoryEditorProps {
  open: boolean;
  category: BudgetCategory | null | undefined;
  onClose: () => void;
  onSave: (category: BudgetCategory) => void;
}

/** The add and edit dialog of a budget category, working on a copy refilled each time it opens. */
export function CategoryEditor(props: CategoryEditorProps) {
  const { open, category } = props;
  const generation = useRef({ category, count: 0 });
  if (generation.current.category !== category) {
    generation.current = { category, count: generation.current.count + 1 };
  }
  if (!open || !category) return null;
  return <CategoryDialog key={generation.current.count} {...props} category={category} />;
}

function CategoryDialog({ category, onClose, onSave }: CategoryEditorProps & { category: BudgetCategory }) {
  const [copy, setCopy] = useState<BudgetCategory>(category);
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
            const name = e.currentTarget.value;
            setCopy((c) => ({ ...c, name }));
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
              onClick={() => setCopy((c) => ({ ...c, color }))}
            />
          ))}
        </div>
      </Field>
    </Modal>
  );
}
