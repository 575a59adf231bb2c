// Goals: the five goal categories, progress from milestones, the overdue test, the groups the goals
// screen shows, and the changes it makes to the document. `today` (YYYY-MM-DD) comes from the caller.

import { isDateKey } from "../state/dates";
import { readAmount } from "../state/format";
import { exactAverage, exactPercent } from "../state/numbers";
import { removeById, upsertById } from "../state/records";
import type { DateText, FamilyState, Goal, GoalCategoryId, Member, Milestone } from "../state/types";

export interface GoalCategory {
  id: GoalCategoryId;
  label: string;
  color: string;
}

/** The goal categories, in the order the editor lists them. */
export const goalCategories: readonly GoalCategory[] = [
  { id: "financial", label: "Financial", color: "#10b981" },
  { id: "career", label: "Career", color: "#6366f1" },
  { id: "education", label: "Education", color: "#f59e0b" },
  { id: "health", label: "Health", color: "#ec4899" },
  { id: "personal", label: "Personal", color: "#06b6d4" },
];

const personal = goalCategories[goalCategories.length - 1];

/** The category of that id; "Personal" for a missing id or one outside the table. */
export function goalCategoryOf(id: string | undefined): GoalCategory {
  return goalCategories.find((category) => category.id === id) ?? personal;
}

/** The goal's milestones; a goal stored without the list has none. */
export function milestonesOf(goal: Pick<Goal, "milestones">): Milestone[] {
  return Array.isArray(goal.milestones) ? goal.milestones : [];
}

/** The progress shown: the stored number, 0 when it is missing or unreadable. */
export function goalProgress(goal: Pick<Goal, "progress">): number {
  return readAmount(goal.progress);
}

/** The share of milestones done as a whole percentage (2 of 3 → 67); null without milestones. */
export function milestoneProgress(milestones: readonly Milestone[]): number | null {
  if (milestones.length === 0) return null;
  return exactPercent(milestones.filter((milestone) => milestone.done === true).length, milestones.length);
}

export function isGoalDone(goal: Pick<Goal, "progress">): boolean {
  return goalProgress(goal) >= 100;
}

/**
 * Overdue: a target date that has begun on the local calendar (today or earlier) and progress
 * below 100. Compared as calendar-day texts, so the goal is overdue from the local midnight that
 * starts its target date, in every time zone.
 */
export function isGoalOverdue(goal: Pick<Goal, "targetDate" | "progress">, today: DateText): boolean {
  const target = goal.targetDate ?? "";
  return target !== "" && isDateKey(target) && target <= today && goalProgress(goal) < 100;
}

/** "Everyone", or a member's id. */
export type GoalFilter = "everyone" | { memberId: string };

export interface GoalGroup {
  /** The member the group belongs to; undefined for "Other". */
  member: Member | undefined;
  goals: Goal[];
}

/**
 * The groups under the chips: one per member (only the chosen one under a member filter) with that
 * member's goals, in member order, then "Other" for goals of no current member; empty groups left out.
 */
export function goalGroups(goals: readonly Goal[], members: readonly Member[], filter: GoalFilter): GoalGroup[] {
  const shown = filter === "everyone" ? goals : goals.filter((goal) => goal.memberId === filter.memberId);
  const listed = filter === "everyone" ? members : members.filter((member) => member.id === filter.memberId);
  const groups: GoalGroup[] = [];
  for (const member of listed) {
    const own = shown.filter((goal) => goal.memberId === member.id);
    if (own.length > 0) groups.push({ member, goals: own });
  }
  const others = shown.filter((goal) => !members.some((member) => member.id === goal.memberId));
  if (others.length > 0) groups.push({ member: undefined, goals: others });
  return groups;
}

/** The mean progress of all goals, a whole number with halves up; 0 without goals (the home dashboard shows it). */
export function averageGoalProgress(goals: readonly Pick<Goal, "progress">[]): number {
  return exactAverage(goals.map((goal) => goal.progress));
}

// --- New records and the editor's rules ---------------------------------------------------------

/** A new goal: a personal goal of the first member, without a target date or milestones. */
export function newGoal(id: string, members: readonly Member[]): Goal {
  return {
    id,
    memberId: members[0]?.id ?? "",
    category: "personal",
    title: "",
    description: "",
    targetDate: "",
    progress: 0,
    milestones: [],
  };
}

export function newMilestone(id: string): Milestone {
  return { id, title: "", done: false };
}

export function canSaveGoal(goal: Pick<Goal, "title" | "memberId">): boolean {
  return typeof goal.title === "string" && goal.title.trim() !== "" && typeof goal.memberId === "string" && goal.memberId !== "";
}

// --- Changes to the document --------------------------------------------------------------------

function changeGoal(id: string, change: (goal: Goal) => Goal): (doc: FamilyState) => FamilyState {
  return (doc) => {
    const index = doc.goals.findIndex((goal) => goal.id === id);
    if (index < 0) return doc;
    const before = doc.goals[index];
    const after = change(before);
    if (after === before) return doc;
    const goals = [...doc.goals];
    goals[index] = after;
    return { ...doc, goals };
  };
}

/** Replaces the goal with the same id in its place, or appends it. */
export function saveGoal(goal: Goal): (doc: FamilyState) => FamilyState {
  return (doc) => ({ ...doc, goals: upsertById(doc.goals, goal) });
}

export function deleteGoal(id: string): (doc: FamilyState) => FamilyState {
  return (doc) => ({ ...doc, goals: removeById(doc.goals, id) });
}

/** The slider's value as the goal's progress; the other fields stay as they are in the document. */
export function setProgress(id: string, value: number): (doc: FamilyState) => FamilyState {
  const progress = Math.max(0, Math.min(100, Math.round(readAmount(value))));
  return changeGoal(id, (goal) => (goal.progress === progress ? goal : { ...goal, progress }));
}

/** Flips the milestone, then sets progress to the share of milestones done. */
export function toggleMilestone(goalId: string, milestoneId: string): (doc: FamilyState) => FamilyState {
  return changeGoal(goalId, (goal) => {
    const before = milestonesOf(goal);
    if (!before.some((milestone) => milestone.id === milestoneId)) return goal;
    const milestones = before.map((milestone) =>
      milestone.id === milestoneId ? { ...milestone, done: !milestone.done } : milestone,
    );
    return { ...goal, milestones, progress: milestoneProgress(milestones) ?? goal.progress };
  });
}
