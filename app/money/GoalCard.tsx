import { formatDate } from "../state/format";
import type { DateText, Goal } from "../state/types";
import { Card, Icon, IconButton, cx } from "../kit";
import { tintedChipStyle } from "./chipLook";
import { goalCategoryOf, goalProgress, isGoalDone, isGoalOverdue, milestonesOf } from "./goals";

export interface GoalCardProps {
  goal: Goal;
  today: DateText;
  onEdit: () => void;
  onDelete: () => void;
  /** Called on every movement of the slider. */
  onProgress: (value: number) => void;
  onToggleMilestone: (milestoneId: string) => void;
}

const chipLook = "rounded-full px-2 py-0.5 text-[10px] font-semibold uppercase tracking-wide";

/** One goal: its category, state chips, texts, progress slider and milestones. */
export function GoalCard({ goal, today, onEdit, onDelete, onProgress, onToggleMilestone }: GoalCardProps) {
  const category = goalCategoryOf(goal.category);
  const progress = goalProgress(goal);
  const milestones = milestonesOf(goal);
  return (
    <Card class="relative overflow-hidden p-4 pl-6" data-goal={goal.id}>
      <span class="absolute inset-y-0 left-0 w-1.5" style={{ backgroundColor: category.color }} aria-hidden="true" />
      <div class="flex items-start gap-2">
        <div class="min-w-0 flex-1">
          <div class="flex flex-wrap gap-1.5">
            <span class={chipLook} style={tintedChipStyle(category.color)}>
              {category.label}
            </span>
            {isGoalOverdue(goal, today) && <span class={cx(chipLook, "bg-rose-50 text-rose-700")}>Overdue</span>}
            {isGoalDone(goal) && <span class={cx(chipLook, "bg-emerald-50 text-emerald-700")}>Done</span>}
          </div>
          <h3 class="mt-2 break-words font-bold text-slate-900">{goal.title}</h3>
          {goal.description && <p class="mt-0.5 break-words text-sm text-slate-500">{goal.description}</p>}
          {goal.targetDate && (
            <p class="mt-1 flex items-center gap-1 text-xs text-slate-500">
              <Icon name="clock" size={14} />
              {formatDate(goal.targetDate)}
            </p>
          )}
        </div>
        <div class="flex shrink-0 gap-0.5">
          <IconButton label="Edit goal" target={goal.title} icon="pencil" size="compact" onClick={onEdit} />
          <IconButton label="Delete goal" target={goal.title} icon="trash" tone="danger" size="compact" onClick={onDelete} />
        </div>
      </div>
      <div class="mt-3 flex items-center justify-between text-xs font-medium text-slate-500">
        <span>Progress</span>
        <span class="text-slate-700" data-progress>
          {progress}%
        </span>
      </div>
      <input
        type="range"
        min={0}
        max={100}
        step={1}
        value={progress}
        aria-label={`Progress of ${goal.title}`}
        class="mt-1 w-full accent-brand-600"
        onInput={(e) => onProgress(Number(e.currentTarget.value))}
      />
      {milestones.length > 0 && (
        <ul class="mt-2 space-y-1">
          {milestones.map((milestone) => (
            <li key={milestone.id}>
              <button
                type="button"
                aria-pressed={milestone.done}
                data-milestone={milestone.id}
                class="flex w-full items-center gap-2 rounded-lg px-1.5 py-1 text-left text-sm hover:bg-slate-50"
                onClick={() => onToggleMilestone(milestone.id)}
              >
                <span
                  class={cx(
                    "flex h-4 w-4 shrink-0 items-center justify-center rounded border",
                    milestone.done ? "border-brand-600 bg-brand-600 text-white" : "border-slate-300 bg-white",
                  )}
                >
                  {milestone.done && <Icon name="check" size={12} />}
                </span>
                <span class={cx("min-w-0 break-words", milestone.done ? "text-slate-500 line-through" : "text-slate-700")}>
                  {milestone.title}
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </Card>
  );
}
