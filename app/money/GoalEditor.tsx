import { useRef } from "preact/hooks";
import { newId } from "../state/ids";
import type { Goal, Member, Milestone } from "../state/types";
import {
  Button,
  EditorFooter,
  EditorGate,
  Field,
  IconButton,
  Modal,
  StandardInput,
  StandardSelect,
  StandardTextArea,
  useRowFocus,
  useWorkingCopy,
} from "../kit";
import { canSaveGoal, goalCategories, goalCategoryOf, milestonesOf, newMilestone } from "./goals";

export interface GoalEditorProps {
  open: boolean;
  goal: Goal | null | undefined;
  members: readonly Member[];
  onClose: () => void;
  onSave: (goal: Goal) => void;
}

/** The add and edit dialog of a goal, working on a copy refilled each time it opens. */
export function GoalEditor(props: GoalEditorProps) {
  return (
    <EditorGate open={props.open} record={props.goal}>
      {(goal) => <GoalDialog {...props} goal={goal} />}
    </EditorGate>
  );
}

function GoalDialog({ goal, members, onClose, onSave }: GoalEditorProps & { goal: Goal }) {
  const { copy, edit } = useWorkingCopy(goal, (g) => ({ ...g, milestones: milestonesOf(g) }));
  // A removed milestone's place goes to the nearest one left, else to "Add milestone".
  const milestoneBox = useRef<HTMLDivElement>(null);
  const milestoneFocus = useRowFocus(milestoneBox, "milestone");
  const editMilestones = (change: (milestones: Milestone[]) => Milestone[]) =>
    edit({ milestones: change(copy.milestones) });

  // A removed member shows as the first member while the copy keeps the old id until one is picked.
  const memberChoice = members.some((m) => m.id === copy.memberId) ? copy.memberId : (members[0]?.id ?? "");

  const footer = <EditorFooter canSave={canSaveGoal(copy)} onCancel={onClose} onSave={() => onSave(copy)} />;

  return (
    <Modal open onClose={onClose} title={goal.title !== "" ? "Edit goal" : "New goal"} footer={footer}>
      <Field label="Title">
        <StandardInput
          type="text"
          value={copy.title}
          placeholder="e.g. Save $5,000 emergency fund"
          onInput={(e) => edit({ title: e.currentTarget.value })}
        />
      </Field>
      <div class="grid grid-cols-2 gap-3">
        <Field label="For">
          <StandardSelect value={memberChoice} onChange={(e) => edit({ memberId: e.currentTarget.value })}>
            {members.map((member) => (
              <option key={member.id} value={member.id}>
                {member.name}
              </option>
            ))}
          </StandardSelect>
        </Field>
        <Field label="Category">
          <StandardSelect
            value={goalCategoryOf(copy.category).id}
            onChange={(e) => edit({ category: e.currentTarget.value })}
          >
            {goalCategories.map((category) => (
              <option key={category.id} value={category.id}>
                {category.label}
              </option>
            ))}
          </StandardSelect>
        </Field>
      </div>
      <Field label="Target date (optional)">
        <StandardInput
          type="date"
          value={copy.targetDate ?? ""}
          onInput={(e) => edit({ targetDate: e.currentTarget.value })}
        />
      </Field>
      <Field label="Description (optional)">
        <StandardTextArea
          rows={2}
          value={copy.description ?? ""}
          onInput={(e) => edit({ description: e.currentTarget.value })}
        />
      </Field>
      <Field label="Milestones">
        <div ref={milestoneBox}>
        <ul class="space-y-2">
          {copy.milestones.map((milestone) => (
            <li key={milestone.id} class="flex items-center gap-2" data-milestone={milestone.id}>
              <StandardInput
                type="text"
                value={milestone.title}
                placeholder="Milestone title"
                aria-label="Milestone title"
                onInput={(e) => {
                  const title = e.currentTarget.value;
                  editMilestones((list) => list.map((m) => (m.id === milestone.id ? { ...m, title } : m)));
                }}
              />
              <IconButton
                label="Remove milestone"
                target={milestone.title}
                icon="trash"
                tone="danger"
                onClick={() => {
                  milestoneFocus.removing(milestone.id);
                  editMilestones((list) => list.filter((m) => m.id !== milestone.id));
                }}
              />
            </li>
          ))}
        </ul>
        <Button
          variant="soft"
          icon="plus"
          class={copy.milestones.length > 0 ? "mt-2" : undefined}
          onClick={() => editMilestones((list) => [...list, newMilestone(newId())])}
          data-add
        >
          Add milestone
        </Button>
        </div>
      </Field>
    </Modal>
  );
}
