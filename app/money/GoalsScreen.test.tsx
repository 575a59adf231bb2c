import { cleanup, fireEvent, screen, within } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { renderScreen } from "../testing/screenHarness";
import type { FamilyState, Goal, Member } from "../state/types";
import { tintedChipStyle } from "./chipLook";
import { GoalsScreen } from "./GoalsScreen";

const ann: Member = { id: "ann", name: "Ann", role: "parent", age: "", color: "#6366f1" };
const bo: Member = { id: "bo", name: "Bo", role: "kid", age: "8", color: "#ec4899" };

function goal(id: string, fields: Partial<Goal> = {}): Goal {
  return {
    id,
    memberId: "ann",
    category: "financial",
    title: id,
    description: "",
    targetDate: "",
    progress: 0,
    milestones: [],
    ...fields,
  };
}

function renderGoals(initial: Partial<FamilyState>) {
  return renderScreen((props) => <GoalsScreen {...props} />, { members: [ann, bo], ...initial });
}

const card = (id: string) => document.querySelector<HTMLElement>(`[data-goal=${id}]`)!;
const groups = () =>
  [...document.querySelectorAll<HTMLElement>("[data-group]")].map((group) => [
    group.querySelector("h2")!.textContent,
    [...group.querySelectorAll<HTMLElement>("[data-goal]")].map((c) => c.dataset.goal),
  ]);
const dialog = () => screen.getByRole("dialog");

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2026, 11, 14, 9, 0), toFake: ["Date"] });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("GoalsScreen", () => {
  it("asks for a member first, even with goals, and keeps Add goal disabled", () => {
    renderGoals({ members: [], goals: [goal("g")] });
    expect(screen.getByText("Add a family member first")).toBeTruthy();
    expect(screen.getByText("Goals belong to a person — add a member, then set their goals.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Add goal" })).toHaveProperty("disabled", true);
    expect(card("g")).toBeNull();
  });

  it("suggests a first goal without goals, and its button opens the editor", () => {
    renderGoals({ goals: [] });
    expect(screen.getByText("No goals yet")).toBeTruthy();
    const buttons = screen.getAllByRole("button", { name: "Add goal" });
    expect(buttons).toHaveLength(2);
    fireEvent.click(buttons[1]);
    expect(within(dialog()).getByText("New goal")).toBeTruthy();
  });

  it("groups by member in member order, then Other, and filters by member", () => {
    renderGoals({ goals: [goal("b1", { memberId: "bo" }), goal("a1"), goal("x", { memberId: "gone" }), goal("a2")] });
    expect(groups()).toEqual([
      ["AAnn", ["a1", "a2"]],
      ["BBo", ["b1"]],
      ["Other", ["x"]],
    ]);
    const chips = within(screen.getByRole("group", { name: "Show goals of" }));
    expect(chips.getByRole("button", { name: "Everyone" }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(chips.getByRole("button", { name: /Bo$/ }));
    expect(groups()).toEqual([["BBo", ["b1"]]]);
    expect(chips.getByRole("button", { name: /Bo$/ }).getAttribute("aria-pressed")).toBe("true");
  });

  it("shows only the chips when the chosen member has no goals", () => {
    renderGoals({ goals: [goal("a1")] });
    fireEvent.click(screen.getByRole("button", { name: /Bo$/ }));
    expect(groups()).toEqual([]);
    expect(screen.getByRole("button", { name: "Everyone" })).toBeTruthy();
  });

  it.each([
    ["an unknown category shows as Personal in its colour", { category: "hobby" }, ["Personal"], "#06b6d4"],
    ["a target date of today at 40 % is overdue", { targetDate: "2026-12-14", progress: 40 }, ["Financial", "Overdue"], "#10b981"],
    ["a target date of tomorrow is not", { targetDate: "2026-12-15", progress: 40 }, ["Financial"], "#10b981"],
    ["100 % with a past date is done, not overdue", { targetDate: "2026-01-01", progress: 100 }, ["Financial", "Done"], "#10b981"],
    ["99 % with a past date is overdue", { targetDate: "2026-01-01", progress: 99 }, ["Financial", "Overdue"], "#10b981"],
  ])("%s", (_, fields, chips, color) => {
    renderGoals({ goals: [goal("g", fields)] });
    const shown = [...card("g").querySelectorAll<HTMLElement>("span.uppercase")];
    expect(shown.map((chip) => chip.textContent)).toEqual(chips);
    const look = tintedChipStyle(color);
    expect(shown[0].getAttribute("style")).toBe(`color: ${look.color}; background-color: ${color}22;`);
    expect(card("g").querySelector<HTMLElement>("span[aria-hidden]")!.getAttribute("style")).toBe(
      `background-color: ${color};`,
    );
  });

  it("shows the date line only with a target date", () => {
    renderGoals({ goals: [goal("dated", { targetDate: "2026-12-24" }), goal("open")] });
    expect(card("dated").textContent).toContain("Dec 24, 2026");
    expect(card("open").querySelector("svg circle")).toBeNull();
  });

  it("writes the slider on every movement, leaving the rest of the goal as it is", () => {
    const latest = renderGoals({ goals: [goal("g", { description: "keep" })] });
    const slider = within(card("g")).getByRole("slider");
    for (const value of ["10", "11", "55"]) {
      fireEvent.input(slider, { target: { value } });
      expect(latest.doc.goals[0].progress).toBe(Number(value));
    }
    expect(card("g").querySelector("[data-progress]")!.textContent).toBe("55%");
    expect(latest.doc.goals[0]).toEqual(goal("g", { description: "keep", progress: 55 }));
  });

  it("ticks milestones: after the slider at 80, two of four gives 50", () => {
    const steps = ["one", "two", "three", "four"].map((title, i) => ({ id: `s${i}`, title, done: i === 0 }));
    const latest = renderGoals({ goals: [goal("g", { progress: 80, milestones: steps })] });
    const two = within(card("g")).getByRole("button", { name: "two" });
    fireEvent.click(two);
    expect(latest.doc.goals[0].progress).toBe(50);
    expect(two.getAttribute("aria-pressed")).toBe("true");
    expect(within(two).getByText("two").className).toContain("line-through");
  });

  it("draws a goal stored without milestones", () => {
    renderGoals({ goals: [{ ...goal("g"), milestones: undefined as unknown as Goal["milestones"] }] });
    expect(card("g").querySelector("[data-milestone]")).toBeNull();
    expect(card("g").querySelector("[data-progress]")!.textContent).toBe("0%");
  });

  it("deletes a goal without asking", () => {
    const confirm = vi.fn(() => true);
    vi.stubGlobal("confirm", confirm);
    const latest = renderGoals({ goals: [goal("a"), goal("b")] });
    fireEvent.click(screen.getByRole("button", { name: "Delete goal a" }));
    expect(latest.doc.goals.map(({ id }) => id)).toEqual(["b"]);
    expect(confirm).not.toHaveBeenCalled();
    vi.unstubAllGlobals();
  });
});

describe("GoalEditor", () => {
  const save = () => within(dialog()).getByRole("button", { name: "Save" });

  it("adds a personal goal for the first member; blank titles do not save; empty milestones do", () => {
    const latest = renderGoals({ goals: [] });
    fireEvent.click(screen.getAllByRole("button", { name: "Add goal" })[0]);
    const title = within(dialog()).getByPlaceholderText("e.g. Save $5,000 emergency fund");
    const [forMember, category] = within(dialog()).getAllByRole("combobox") as HTMLSelectElement[];
    expect([forMember.value, category.value]).toEqual(["ann", "personal"]);
    expect([...category.options].map((o) => o.text)).toEqual(["Financial", "Career", "Education", "Health", "Personal"]);
    fireEvent.input(title, { target: { value: "   " } });
    expect(save()).toHaveProperty("disabled", true);
    fireEvent.input(title, { target: { value: " Read 20 books " } });
    fireEvent.change(forMember, { target: { value: "bo" } });
    fireEvent.click(within(dialog()).getByRole("button", { name: "Add milestone" }));
    fireEvent.click(within(dialog()).getByRole("button", { name: "Add milestone" }));
    const [first] = within(dialog()).getAllByPlaceholderText("Milestone title");
    fireEvent.input(first, { target: { value: "Ten" } });
    fireEvent.click(save());
    expect(latest.doc.goals).toEqual([
      {
        id: expect.any(String),
        memberId: "bo",
        category: "personal",
        title: " Read 20 books ",
        description: "",
        targetDate: "",
        progress: 0,
        milestones: [
          { id: expect.any(String), title: "Ten", done: false },
          { id: expect.any(String), title: "", done: false },
        ],
      },
    ]);
  });

  it("edits in place without touching progress, and removes a milestone from the copy only", () => {
    const steps = [
      { id: "s1", title: "one", done: true },
      { id: "s2", title: "two", done: false },
    ];
    const latest = renderGoals({ goals: [goal("g", { progress: 50, milestones: steps }), goal("h")] });
    fireEvent.click(within(card("g")).getByRole("button", { name: /^Edit goal/ }));
    expect(within(dialog()).getByText("Edit goal")).toBeTruthy();
    fireEvent.click(within(dialog()).getAllByRole("button", { name: /^Remove milestone/ })[1]);
    expect(latest.doc.goals[0].milestones).toHaveLength(2);
    fireEvent.click(save());
    expect(latest.doc.goals.map(({ id }) => id)).toEqual(["g", "h"]);
    expect(latest.doc.goals[0]).toMatchObject({ progress: 50, milestones: [steps[0]] });
  });

  it("shows the first member for a removed one and saves the old id until another is picked", () => {
    const latest = renderGoals({ goals: [goal("g", { memberId: "gone", category: "hobby" })] });
    fireEvent.click(screen.getByRole("button", { name: /^Edit goal/ }));
    const [forMember, category] = within(dialog()).getAllByRole("combobox") as HTMLSelectElement[];
    expect([forMember.value, category.value]).toEqual(["ann", "personal"]);
    expect(save()).toHaveProperty("disabled", false);
    fireEvent.click(save());
    expect(latest.doc.goals[0]).toMatchObject({ memberId: "gone", category: "hobby" });
  });
});
