import { useState } from "preact/hooks";
import { weekdays } from "../state/dates";
import type { Chore, ChoreRecurrence, Member, WeekdayId } from "../state/types";
import { EditorFooter, EditorGate, Field, Modal, StandardInput, StandardSelect, cx, useWorkingCopy } from "../kit";
import { canSaveChore, readPoints, recurrenceChoices, toggleDay } from "./chores";
import { shownText } from "./text";

export interface ChoreEditorProps {
  open: boolean;
  chore: Chore | null | undefined;
  members: readonly Member[];
  onClose: () => void;
  onSave: (chore: Chore) => void;
}

/** The add and edit dialog of a chore, working on a copy refilled each time it opens. */
export function ChoreEditor(props: ChoreEditorProps) {
  return (
    <EditorGate open={props.open} record={props.chore}>
      {(chore) => <ChoreDialog {...props} chore={chore} />}
    </EditorGate>
  );
}

const isWeekday = (value: unknown): value is WeekdayId => weekdays.some(({ id }) => id === value);

/** A damaged record's fields as the dialog can edit them. */
const editable = (chore: Chore): Chore => ({
  ...chore,
  title: shownText(chore.title),
  assigneeId: shownText(chore.assigneeId),
  notes: shownText(chore.notes),
  days: Array.isArray(chore.days) ? chore.days.filter(isWeekday) : [],
  points: typeof chore.points === "number" && Number.isFinite(chore.points) ? chore.points : 1,
});

function ChoreDialog({ chore, members, onClose, onSave }: ChoreEditorProps & { chore: Chore }) {
  const { copy, edit } = useWorkingCopy(chore, editable);
  // The box keeps what is typed ("1." on the way to "1.5"); the record gets its number.
  const [pointsText, setPointsText] = useState(() => String(editable(chore).points));
  const recurrence = copy.recurrence;

  const footer = <EditorFooter canSave={canSaveChore(copy)} onCancel={onClose} onSave={() => onSave(copy)} />;

  return (
    <Modal open onClose={onClose} title={shownText(chore.title) !== "" ? "Edit chore" : "New chore"} footer={footer}>
      <Field label="Title">
        <StandardInput
          type="text"
          value={copy.title}
          placeholder='e.g. "Make the bed"'
          onInput={(e) => edit({ title: e.currentTarget.value })}
        />
      </Field>
      <div class="grid grid-cols-2 gap-3">
        <Field label="Assigned to">
          <StandardSelect value={copy.assigneeId} onChange={(e) => edit({ assigneeId: e.currentTarget.value })}>
            {members.map((member) => (
              <option key={member.id} value={member.id}>
                {shownText(member.name)}
              </option>
            ))}
          </StandardSelect>
        </Field>
        <Field label="Points">
          <StandardInput
            type="number"
            min={0}
            value={pointsText}
            onInput={(e) => {
              setPointsText(e.currentTarget.value);
              edit({ points: readPoints(e.currentTarget.value) });
            }}
          />
        </Field>
      </div>
      <Field label="Recurrence">
        <div class="grid grid-cols-3 gap-2" role="group" aria-label="Recurrence">
          {recurrenceChoices.map(({ id, label }) => (
            <ChoiceButton
              key={id}
              label={label}
              selected={recurrence === id}
              onClick={() => edit({ recurrence: id as ChoreRecurrence })}
            />
          ))}
        </div>
      </Field>
      {recurrence === "weekly" && (
        <Field label="Days">
          <div class="grid grid-cols-7 gap-1" role="group" aria-label="Days">
            {weekdays.map(({ id, label }) => (
              <ChoiceButton
                key={id}
                label={label}
                compact
                selected={copy.days.includes(id)}
                onClick={() => edit({ days: toggleDay(copy.days, id) })}
              />
            ))}
          </div>
        </Field>
      )}
      {recurrence === "once" && (
        <Field label="Due date">
          <StandardInput
            type="date"
            value={shownText(copy.dueDate)}
            onInput={(e) => {
              const value = e.currentTarget.value;
              edit({ dueDate: value === "" ? undefined : value });
            }}
          />
        </Field>
      )}
      <Field label="Notes (optional)">
        <StandardInput
          type="text"
          value={copy.notes}
          placeholder="Any tips or steps"
          onInput={(e) => edit({ notes: e.currentTarget.value })}
        />
      </Field>
    </Modal>
  );
}

interface ChoiceButtonProps {
  label: string;
  selected: boolean;
  onClick: () => void;
  compact?: boolean;
}

/** A toggle button of a row of choices, filled in brand colour while selected. */
function ChoiceButton({ label, selected, onClick, compact = false }: ChoiceButtonProps) {
  return (
    <button
      type="button"
      aria-pressed={selected}
      onClick={onClick}
      class={cx(
        "rounded-xl border text-sm font-medium transition-colors",
        "focus:outline-none focus-visible:ring-2 focus-visible:ring-brand-400 focus-visible:ring-offset-1",
        compact ? "px-0 py-2 text-xs" : "px-3 py-2",
        selected
          ? "border-brand-600 bg-brand-600 text-white"
          : "border-slate-200 bg-white text-slate-700 hover:bg-slate-50",
      )}
    >
      {label}
    </button>
  );
}
