import { cleanup, fireEvent, screen, within } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { renderScreen } from "../testing/screenHarness";
import type { Chore, ChoreLogEntry, FamilyState, Member } from "../state/types";
import { ChoresScreen } from "./ChoresScreen";

const ann: Member = { id: "ann", name: "Ann", role: "kid", age: "", color: "#ec4899" };
const bo: Member = { id: "bo", name: "Bo", role: "kid", age: "", color: "#10b981" };

function chore(id: string, extra: Partial<Chore> = {}): Chore {
  return { id, title: id, assigneeId: "ann", recurrence: "daily", days: [], points: 1, notes: "", ...extra };
}
const entry = (memberId: string, date: string, points = 1, choreId = "x"): ChoreLogEntry => ({
  id: `${memberId}${date}${choreId}`,
  choreId,
  memberId,
  date,
  points,
});

const draw = (initial: Partial<FamilyState>) => renderScreen((props) => <ChoresScreen {...props} />, initial);
const leader = (id: string) => document.querySelector<HTMLElement>(`[data-leader="${id}"]`)!;
const todayCard = (id: string) => document.querySelector<HTMLElement>(`[data-today="${id}"]`);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2026, 2, 11, 12, 0)); // Wednesday 11 March 2026
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("ChoresScreen", () => {
  it("without members shows only the member empty state", () => {
    draw({ chores: [chore("Bed")] });
    expect(screen.getByRole("button", { name: /Add chore/ })).toHaveProperty("disabled", true);
    expect(screen.getByText("Chores are assigned to a person. Add a member, then come back.")).toBeTruthy();
    expect(screen.queryByText("Family leaderboard")).toBeNull();
  });

  it("with members and no chores shows both empty states and a second Add button", () => {
    draw({ members: [ann] });
    expect(screen.getByText("Nothing on the chore list today")).toBeTruthy();
    expect(screen.getByText("No chores yet")).toBeTruthy();
    expect(screen.getAllByRole("button", { name: /Add chore/ })).toHaveLength(2);
  });

  it("ranks the leaderboard by points, equal points in member order, with the flame for a streak", () => {
    draw({
      members: [ann, bo],
      chores: [chore("Bed")],
      choreLog: [entry("bo", "2026-03-11", 2), entry("bo", "2026-03-10", 1), entry("ann", "2026-03-10", 3)],
    });
    const order = Array.from(document.querySelectorAll("[data-leader]"), (li) => li.getAttribute("data-leader"));
    expect(order).toEqual(["ann", "bo"]);
    expect(leader("ann").textContent).toContain("3 pts");
    expect(leader("ann").querySelector("[data-streak]")).toBeNull(); // nothing today yet
    expect(leader("bo").querySelector("[data-streak]")!.textContent).toBe("🔥 2d");
  });

  it("ticks a chore for today and back, with the count, the strike and the points", () => {
    const latest = draw({ members: [ann], chores: [chore("Bed", { points: 2, notes: "Pull the sheet tight" })] });
    const card = todayCard("ann")!;
    expect(card.textContent).toContain("0 / 1 done");
    expect(card.textContent).toContain("Pull the sheet tight");
    expect(card.textContent).toContain("+2");
    fireEvent.click(within(card).getByRole("button", { name: /^Toggle chore/ }));
    expect(latest.doc.choreLog).toEqual([
      { id: expect.any(String), choreId: "Bed", memberId: "ann", date: "2026-03-11", points: 2 },
    ]);
    expect(todayCard("ann")!.textContent).toContain("1 / 1 done");
    expect(todayCard("ann")!.querySelector(".line-through")?.textContent).toBe("Bed");
    expect(leader("ann").textContent).toContain("2 pts");
    expect(leader("ann").querySelector("[data-streak]")!.textContent).toBe("🔥 1d");
    fireEvent.click(within(todayCard("ann")!).getByRole("button", { name: /^Toggle chore/ }));
    expect(latest.doc.choreLog).toEqual([]);
  });

  it("a click after midnight ticks the new day and leaves yesterday's tick", () => {
    vi.setSystemTime(new Date(2026, 2, 11, 23, 59, 30));
    const latest = draw({ members: [ann], chores: [chore("Bed")], choreLog: [entry("ann", "2026-03-11", 1, "Bed")] });
    vi.setSystemTime(new Date(2026, 2, 12, 0, 0, 30));
    // The screen still shows yesterday's tick; the click counts for today.
    fireEvent.click(within(todayCard("ann")!).getByRole("button", { name: /^Toggle chore/ }));
    expect(latest.doc.choreLog.map((e) => e.date)).toEqual(["2026-03-11", "2026-03-12"]);
  });

  it("lists due chores of removed members under Unassigned, titles only", () => {
    draw({
      members: [ann],
      chores: [chore("Bed"), chore("Trash", { assigneeId: "gone" }), chore("Mon only", { recurrence: "weekly", days: ["mon"] })],
    });
    const unassigned = todayCard("unassigned")!;
    expect(unassigned.textContent).toBe("UnassignedTrash");
    expect(within(unassigned).queryAllByRole("button")).toEqual([]);
    expect(todayCard("ann")!.textContent).not.toContain("Mon only");
  });

  it("summarises every chore in stored order", () => {
    draw({
      members: [ann],
      chores: [
        chore("Daily"),
        chore("Weekly", { recurrence: "weekly", days: ["wed", "mon"], points: 0 }),
        chore("Empty week", { recurrence: "weekly", days: [], points: 2 }),
        chore("Once", { recurrence: "once", dueDate: "2026-03-05", points: 1.25 }),
        chore("Some day", { recurrence: "once" }),
      ],
    });
    const lines = Array.from(document.querySelectorAll("[data-chore] p:nth-child(2)"), (p) => p.textContent);
    expect(lines).toEqual([
      "Every day • 1 pt",
      "Wed, Mon • 0 pts",
      "Weekly • 2 pts",
      "Due Mar 5, 2026 • 1.25 pts",
      "One-time • 1 pt",
    ]);
  });

  it("adds a weekly chore through the editor, days in the order switched on", () => {
    const latest = draw({ members: [ann, bo] });
    fireEvent.click(screen.getAllByRole("button", { name: /Add chore/ })[0]);
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText("New chore")).toBeTruthy();
    fireEvent.input(within(dialog).getByPlaceholderText('e.g. "Make the bed"'), { target: { value: "Trash" } });
    fireEvent.change(within(dialog).getByRole("combobox"), { target: { value: "bo" } });
    const points = within(dialog).getByRole("spinbutton");
    expect((points as HTMLInputElement).value).toBe("1");
    fireEvent.input(points, { target: { value: "" } });
    fireEvent.input(points, { target: { value: "3" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Weekly" }));
    const days = within(within(dialog).getByRole("group", { name: "Days" }));
    for (const day of ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]) fireEvent.click(days.getByRole("button", { name: day }));
    fireEvent.click(days.getByRole("button", { name: "Sat" }));
    fireEvent.click(days.getByRole("button", { name: "Sun" }));
    expect(within(dialog).queryByText("Due date")).toBeNull();
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    expect(latest.doc.chores).toEqual([
      expect.objectContaining({ title: "Trash", assigneeId: "bo", points: 3, recurrence: "weekly", days: ["sat", "sun"] }),
    ]);
  });

  it("edits a chore: a points change leaves earned points, removal takes them", () => {
    const latest = draw({ members: [ann], chores: [chore("Bed")], choreLog: [entry("ann", "2026-03-10", 1, "Bed")] });
    const row = document.querySelector<HTMLElement>('[data-chore="Bed"]')!;
    fireEvent.click(within(row).getByRole("button", { name: /^Edit\b/ }));
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText("Edit chore")).toBeTruthy();
    fireEvent.input(within(dialog).getByRole("spinbutton"), { target: { value: "5" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    expect(latest.doc.chores[0].points).toBe(5);
    expect(leader("ann").textContent).toContain("1 pts");
    fireEvent.click(within(document.querySelector<HTMLElement>('[data-chore="Bed"]')!).getByRole("button", { name: /^Remove\b/ }));
    expect(latest.doc.chores).toEqual([]);
    expect(latest.doc.choreLog).toEqual([]);
    expect(leader("ann").textContent).toContain("0 pts");
  });
});

describe("ChoresScreen with a large family", () => {
  const family = Array.from({ length: 230 }, (_, i): Member => ({ id: `m${i}`, name: `M${i}`, role: "kid", age: "", color: "#ec4899" }));
  const chores = family.slice(0, 120).map((member) => chore(`c-${member.id}`, { assigneeId: member.id }));

  it("draws the first 100 of the leaderboard and of today's members, each with its own button", () => {
    // The last member has the most points: the first page is the top of the board, not of the family.
    draw({ members: family, chores, choreLog: [entry("m229", "2026-03-11", 5)] });
    const board = screen.getByLabelText("Family leaderboard");
    expect(board.querySelectorAll("[data-leader]")).toHaveLength(100);
    expect(board.querySelector("[data-leader]")?.getAttribute("data-leader")).toBe("m229");
    expect(document.querySelectorAll("[data-today]")).toHaveLength(100);

    fireEvent.click(within(board).getByRole("button", { name: "Show 100 more of 130 members" }));
    expect(board.querySelectorAll("[data-leader]")).toHaveLength(200);
    expect(document.querySelectorAll("[data-today]")).toHaveLength(100);

    fireEvent.click(screen.getByRole("button", { name: "Show 20 more of 20 members" }));
    expect(document.querySelectorAll("[data-today]")).toHaveLength(120);
    expect(document.querySelector("[data-today=m119]")?.textContent).toContain("0 / 1 done");
  });
});
