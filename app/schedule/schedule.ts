// The weekly schedule: how activities are grouped into the week and ordered within a day, and
// the changes the schedule makes to the document.

import type { Activity, FamilyState, Member, WeekdayId } from "../state/types";
import { weekdays } from "../state/dates";
import { removeIn, upsertIn } from "../state/records";

export function isWeekdayId(value: unknown): value is WeekdayId {
  return weekdays.some(({ id }) => id === value);
}

/** Orders activities by start time as text ("" first, then HH:MM); equal times keep their order. */
export function sortByTime(activities: readonly Activity[]): Activity[] {
  // Array.prototype.sort is stable, so activities at the same time stay in creation order.
  return [...activities].sort((a, b) => compareText(a.time ?? "", b.time ?? ""));
}

function compareText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** The activities of one weekday, in the order of the day. */
export function activitiesOn(activities: readonly Activity[], day: WeekdayId): Activity[] {
  return sortByTime(activities.filter((activity) => activity.day === day));
}

export type Week = Record<WeekdayId, Activity[]>;

/**
 * The week as seven lists keyed by weekday id, each in the order of the day. A record whose day
 * is none of the seven ids (only a damaged or foreign document has one) belongs to no list.
 */
export function groupWeek(activities: readonly Activity[]): Week {
  const week = {} as Week;
  for (const { id } of weekdays) week[id] = [];
  for (const activity of activities) {
    if (isWeekdayId(activity.day)) week[activity.day].push(activity);
  }
  for (const { id } of weekdays) week[id] = sortByTime(week[id]);
  return week;
}

/** A new activity for the editor: the first member, Monday at 08:00. */
export function newActivity(id: string, members: readonly Member[]): Activity {
  return {
    id,
    title: "",
    memberId: members[0]?.id ?? "",
    day: "mon",
    time: "08:00",
    location: "",
    notes: "",
  };
}

/** Whether the editor's record may be saved: a title that is not blank, a member and a day. */
export function canSaveActivity(activity: Activity): boolean {
  return activity.title.trim() !== "" && activity.memberId !== "" && isWeekdayId(activity.day);
}

/** Replaces the activity with the same id in its place, or appends it. */
export function saveActivity(activity: Activity): (doc: FamilyState) => FamilyState {
  return (doc) => upsertIn(doc, "activities", activity);
}

export function removeActivity(id: string): (doc: FamilyState) => FamilyState {
  return (doc) => removeIn(doc, "activities", id);
}

/** Time, then " • " and the location when there is one: the activity's second line in the week. */
export function timeAndPlace(formattedTime: string, location: string | undefined): string {
  const place = location ?? "";
  if (place === "") return formattedTime;
  return formattedTime === "" ? place : `${formattedTime} • ${place}`;
}
