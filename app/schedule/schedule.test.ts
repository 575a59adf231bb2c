import { describe, expect, it } from "vitest";
import type { Activity, FamilyState, Member } from "../state/types";
import {
  canSaveActivity,
  groupWeek,
  newActivity,
  removeActivity,
  saveActivity,
  timeAndPlace,
} from "./schedule";

function activity(id: string, day: string, time: string, title = id): Activity {
  return { id, title, memberId: "m1", day, time, location: "", notes: "" } as Activity;
}

function doc(activities: Activity[]): FamilyState {
  return { activities } as FamilyState;
}

const titles = (list: Activity[]) => list.map((a) => a.title);

describe("the week", () => {
  it("orders a day untimed first, then 08:00, then 13:30", () => {
    const week = groupWeek([
      activity("a", "wed", "13:30"),
      activity("b", "wed", ""),
      activity("c", "wed", "08:00"),
    ]);
    expect(week.wed.map((a) => a.id)).toEqual(["b", "c", "a"]);
  });

  it("keeps activities at equal times in creation order, also after an edit", () => {
    const first = activity("first", "tue", "17:00");
    const second = activity("second", "tue", "17:00");
    let state = doc([first, second]);
    expect(titles(groupWeek(state.activities).tue)).toEqual(["first", "second"]);
    // Editing the first (title and all) leaves it where it was.
    state = saveActivity({ ...first, title: "first, renamed" })(state);
    expect(titles(groupWeek(state.activities).tue)).toEqual(["first, renamed", "second"]);
  });

  it("groups by day in Monday-first order and leaves unknown days out", () => {
    const week = groupWeek([
      activity("sun", "sun", "09:00"),
      activity("mon", "mon", "09:00"),
      activity("bad", "holiday", "09:00"),
      activity("fri", "fri", "09:00"),
    ]);
    expect(Object.keys(week)).toEqual(["mon", "tue", "wed", "thu", "fri", "sat", "sun"]);
    expect(
      Object.values(week)
        .flat()
        .map((a) => a.id),
    ).toEqual(["mon", "fri", "sun"]);
  });

  it("moving an activity to another day moves it there without changing its place", () => {
    const state = doc([activity("a", "mon", "09:00"), activity("b", "mon", "10:00")]);
    const moved = saveActivity({ ...state.activities[0], day: "fri" })(state);
    expect(moved.activities.map((a) => a.id)).toEqual(["a", "b"]);
    expect(groupWeek(moved.activities).fri.map((a) => a.id)).toEqual(["a"]);
    expect(groupWeek(moved.activities).mon.map((a) => a.id)).toEqual(["b"]);
  });
});

describe("changes", () => {
  it("appends a new activity and removes by id, leaving the old document untouched", () => {
    const before = doc([activity("a", "mon", "")]);
    const added = saveActivity(activity("b", "tue", ""))(before);
    expect(added.activities.map((a) => a.id)).toEqual(["a", "b"]);
    expect(before.activities).toHaveLength(1);
    expect(added.activities[0]).toBe(before.activities[0]);
    expect(removeActivity("a")(added).activities.map((a) => a.id)).toEqual(["b"]);
  });

  it("starts a new activity on the first member, Monday at 08:00", () => {
    const members = [{ id: "m1" }, { id: "m2" }] as Member[];
    expect(newActivity("x", members)).toEqual({
      id: "x",
      title: "",
      memberId: "m1",
      day: "mon",
      time: "08:00",
      location: "",
      notes: "",
    });
    expect(newActivity("y", []).memberId).toBe("");
  });

  it.each([
    ["Swim", "m1", "mon", true],
    ["  Swim  ", "m1", "mon", true],
    ["   ", "m1", "mon", false],
    ["", "m1", "mon", false],
    ["Swim", "", "mon", false],
    ["Swim", "m1", "", false],
  ])("title %j, member %j, day %j: can save %s", (title, memberId, day, ok) => {
    expect(canSaveActivity({ ...activity("a", day, ""), title, memberId })).toBe(ok);
  });

  it.each([
    ["8:00 am", "Pool", "8:00 am • Pool"],
    ["8:00 am", "", "8:00 am"],
    ["", "Pool", "Pool"],
    ["", "", ""],
  ])("time %j and place %j read %j", (time, place, line) => {
    expect(timeAndPlace(time, place)).toBe(line);
  });
});
