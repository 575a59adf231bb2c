import { useRef, useState } from "preact/hooks";
import { localDateKey } from "../state/dates";
import type { ScreenProps } from "../state/holder";
import { newId } from "../state/ids";
import type { DateText, Goal, Member } from "../state/types";
import { Button, EmptyState, MemberAvatar, PageHeader, cx, useEditorState, useRowFocus } from "../kit";
import { GoalCard } from "./GoalCard";
import { GoalEditor } from "./GoalEditor";
import {
  deleteGoal,
  goalGroups,
  newGoal,
  saveGoal,
  setProgress,
  toggleMilestone,
  type GoalFilter,
  type GoalGroup,
} from "./goals";

/** Every member's goals, grouped by member, with a filter for one member. */
export function GoalsScreen({ state, update }: ScreenProps) {
  const [filter, setFilter] = useState<GoalFilter>("everyone");
  const editors = useEditorState<{ goal: Goal }>();
  const { members, goals } = state;
  const today = localDateKey(new Date());

  const page = useRef<HTMLDivElement>(null);
  const focus = useRowFocus(page, "goal");
  const add = () => editors.edit("goal", newGoal(newId(), members));

  return (
    <div ref={page}>
      <PageHeader
        icon="target"
        title="Goals"
        subtitle="Set goals for each family member — financial, career, education, health, personal."
        action={
          <Button icon="plus" disabled={members.length === 0} onClick={add} data-add>
            Add goal
          </Button>
        }
      />
      {members.length === 0 ? (
        <EmptyState
          icon="users"
          title="Add a family member first"
          body="Goals belong to a person — add a member, then set their goals."
        />
      ) : goals.length === 0 ? (
        <EmptyState
          icon="target"
          title="No goals yet"
          body="Try a financial goal for a parent, or an education goal for a kid."
          action={
            <Button icon="plus" onClick={add}>
              Add goal
            </Button>
          }
        />
      ) : (
        <>
          <FilterChips members={members} filter={filter} onChoose={setFilter} />
          <div class="space-y-6">
            {goalGroups(goals, members, filter).map((group) => (
              <GoalGroupView
                key={group.member?.id ?? "other"}
                group={group}
                today={today}
                onEdit={(goal) => editors.edit("goal", goal)}
                onDelete={(goal) => {
                  focus.removing(goal.id);
                  update(deleteGoal(goal.id));
                }}
                onProgress={(goal, value) => update(setProgress(goal.id, value))}
                onToggleMilestone={(goal, milestoneId) => update(toggleMilestone(goal.id, milestoneId))}
              />
            ))}
          </div>
        </>
      )}
      <GoalEditor
        open={editors.recordOf("goal") !== null}
        goal={editors.recordOf("goal")}
        members={members}
        onClose={editors.close}
        onSave={(goal) => {
          update(saveGoal(goal));
          editors.close();
          focus.saved();
        }}
      />
    </div>
  );
}

interface FilterChipsProps {
  members: readonly Member[];
  filter: GoalFilter;
  onChoose: (filter: GoalFilter) => void;
}

function chipClass(chosen: boolean): string {
  return cx(
    "inline-flex items-center gap-2 rounded-full border px-3 py-1.5 text-sm font-medium transition-colors",
    chosen ? "border-brand-600 bg-brand-600 text-white" : "border-slate-200 bg-white text-slate-700 hover:bg-slate-50",
  );
}

function FilterChips({ members, filter, onChoose }: FilterChipsProps) {
  return (
    <div class="mb-4 flex flex-wrap gap-2" role="group" aria-label="Show goals of">
      <button type="button" aria-pressed={filter === "everyone"} class={chipClass(filter === "everyone")} onClick={() => onChoose("everyone")}>
        Everyone
      </button>
      {members.map((member) => {
        const chosen = filter !== "everyone" && filter.memberId === member.id;
        return (
          <button
            key={member.id}
            type="button"
            aria-pressed={chosen}
            class={cx(chipClass(chosen), "py-1 pl-1")}
            onClick={() => onChoose({ memberId: member.id })}
          >
            <MemberAvatar member={member} size={6} />
            {member.name}
          </button>
        );
      })}
    </div>
  );
}

interface GoalGroupViewProps {
  group: GoalGroup;
  today: DateText;
  onEdit: (goal: Goal) => void;
  onDelete: (goal: Goal) => void;
  onProgress: (goal: Goal, value: number) => void;
  onToggleMilestone: (goal: Goal, milestoneId: string) => void;
}

function GoalGroupView({ group, today, onEdit, onDelete, onProgress, onToggleMilestone }: GoalGroupViewProps) {
  return (
    <section data-group={group.member?.id ?? "other"}>
      <h2 class="mb-2 flex items-center gap-2 text-xs font-semibold uppercase tracking-wide text-slate-600">
        {group.member && <MemberAvatar member={group.member} size={6} />}
        {group.member ? group.member.name : "Other"}
      </h2>
      <div class="grid gap-3 md:grid-cols-2">
        {group.goals.map((goal) => (
          <GoalCard
            key={goal.id}
            goal={goal}
            today={today}
            onEdit={() => onEdit(goal)}
            onDelete={() => onDelete(goal)}
            onProgress={(value) => onProgress(goal, value)}
            onToggleMilestone={(milestoneId) => onToggleMilestone(goal, milestoneId)}
          />
        ))}
      </div>
    </section>
  );
}
