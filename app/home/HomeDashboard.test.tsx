import { cleanup, fireEvent, render, screen, within } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultState } from "../state/defaults";
import type { Activity, FamilyState, Goal, Member, Reminder } from "../state/types";
import { HomeDashboard } from "./HomeDashboard";

const maya: Member = {
  id: "maya",
  name: "Maya Lee",
  role: "kid",
  age: "7",
  color: "#ec4899",
  birthDate: "2019-05-01",
};
const sam: Member = {
  id: "sam",
  name: "Sam",
  role: "parent",
  age: "",
  color: "#10b981",
  birthDate: "1990-06-01",
};

function activity(id: string, day: Activity["day"], time: string, memberId: string, location = ""): Activity {
  return { id, title: id, memberId, day, time, location, notes: "" };
}

function reminder(id: string, datetime: string, done = false): Reminder {
  return { id, title: id, memberId: "maya", datetime, repeat: "none", done };
}

function doc(changes: Partial<FamilyState>): FamilyState {
  return { ...defaultState(), ...changes };
}

const region = (name: string) => screen.getByRole("region", { name });
const tile = (label: string) => screen.getByRole("button", { name: new RegExp(label) });

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  // Thursday 30 April 2026, the last day of a 30-day month, late in the local evening.
  vi.setSystemTime(new Date(2026, 3, 30, 23, 30));
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("HomeDashboard", () => {
  it("sums up the day: figures, birthdays, today's plan and the next four reminders", () => {
    const state = doc({
      members: [maya, sam],
      activities: [
        activity("Piano", "thu", "13:30", "maya", "Music school"),
        activity("Reading", "thu", "", "gone"),
        activity("Football", "fri", "10:00", "sam"),
        activity("Swim", "thu", "08:00", "maya"),
      ],
      reminders: [
        reminder("later", "2026-05-06T09:00:00.000Z"),
        reminder("soon", "2026-05-02T09:00:00.000Z"),
        reminder("lastWeek", "2026-04-23T09:00:00.000Z"),
        reminder("done", "2026-04-01T09:00:00.000Z", true),
        reminder("next", "2026-05-03T09:00:00.000Z"),
        reminder("after", "2026-05-04T09:00:00.000Z"),
        reminder("last", "2026-05-09T09:00:00.000Z"),
      ],
      goals: [{ progress: 10 }, { progress: 15 }] as Goal[],
      finances: {
        monthlyIncome: 0,
        categories: [{ id: "c", name: "Kids", budgeted: 250, color: "#f59e0b" }],
        transactions: [
          { id: "t1", date: "2026-04-01", type: "expense", amount: 40, note: "" },
          { id: "t2", date: "2025-04-10", type: "expense", amount: 99, note: "" },
        ],
      },
    });
    render(<HomeDashboard state={state} setRoute={() => {}} />);

    expect(screen.getByText("2 members - 4 activities - 2 goals")).toBeTruthy();
    expect(tile("Today's activities").textContent).toBe("Today's activities3");
    expect(tile("Open reminders").textContent).toBe("Open reminders6");
    expect(tile("Budget this month").textContent).toBe("Budget this month$250Spent $40");
    expect(tile("Avg. goal progress").textContent).toBe("Avg. goal progress13%");

    const birthdays = within(region("Upcoming birthdays")).getAllByRole("listitem");
    expect(birthdays.map((b) => b.textContent)).toEqual(["MLMaya LeeTomorrow - turning 7"]);

    const plan = within(region("Today's plan")).getAllByRole("listitem");
    expect(plan.map((row) => row.textContent)).toEqual([
      "-?ReadingFamily",
      "8:00 amMLSwimMaya Lee",
      "1:30 pmMLPianoMaya Lee - Music school",
    ]);

    const next = within(region("Upcoming reminders")).getAllByRole("listitem");
    expect(next.map((row) => row.querySelector("p")?.textContent)).toEqual([
      "lastWeek",
      "soon",
      "next",
      "after",
    ]);
  });

  it("shows the empty forms and no birthdays card", () => {
    render(
      <HomeDashboard state={doc({ activities: [activity("Swim", "thu", "", "x")] })} setRoute={() => {}} />,
    );
    expect(screen.getByText("Add your family members to get started.")).toBeTruthy();
    expect(screen.queryByRole("region", { name: "Upcoming birthdays" })).toBeNull();
    expect(within(region("Upcoming reminders")).getByText("No reminders yet.")).toBeTruthy();
    expect(tile("Avg. goal progress").textContent).toContain("0%");
    render(<HomeDashboard state={doc({})} setRoute={() => {}} />);
    expect(screen.getByText("Nothing scheduled for today.")).toBeTruthy();
  });

  it("draws every icon at the standard 20 pixels", () => {
    render(<HomeDashboard state={doc({ members: [maya] })} setRoute={() => {}} />);
    const sizes = Array.from(document.querySelectorAll("svg"), (svg) => svg.getAttribute("width"));
    expect(sizes.length).toBeGreaterThanOrEqual(8); // the Family button, four tiles, three cards
    expect(new Set(sizes)).toEqual(new Set(["20"]));
  });

  it.each([
    ["Family", "family"],
    ["Today's activities", "calendar"],
    ["Open reminders", "reminders"],
    ["Budget this month", "finances"],
    ["Avg. goal progress", "goals"],
    ["See on calendar", "calendar"],
    ["View week", "activities"],
    ["All", "reminders"],
  ])("%s leads to %s", (label, section) => {
    const setRoute = vi.fn();
    render(<HomeDashboard state={doc({ members: [maya] })} setRoute={setRoute} />);
    fireEvent.click(screen.getByRole("button", { name: new RegExp(`^${label}`) }));
    expect(setRoute).toHaveBeenCalledWith(section);
  });
});
