import { act, cleanup, fireEvent, screen, within } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { renderScreen } from "../testing/screenHarness";
import type { Activity, FamilyState, Feed, Goal, Homework, Member, Reminder } from "../state/types";
import { CalendarScreen } from "./CalendarScreen";

const ann: Member = { id: "ann", name: "Ann Lee", role: "kid", age: "11", color: "#ec4899", birthDate: "2015-08-12" };
const bo: Member = { id: "bo", name: "Bo", role: "parent", age: "", color: "#10b981" };

const activity = (id: string, day: Activity["day"], time = ""): Activity => ({
  id,
  title: id,
  memberId: "ann",
  day,
  time,
  location: "",
  notes: "",
});
const reminder = (id: string, d: number, h: number, m: number): Reminder => ({
  id,
  memberId: "bo",
  title: id,
  datetime: new Date(2026, 7, d, h, m).toISOString(),
  repeat: "none",
  done: false,
});
const homework = (id: string, dueDate: string): Homework => ({
  id,
  kidId: "ann",
  subjectId: "math",
  title: id,
  dueDate,
  done: true,
});
const goal = (id: string, targetDate: string): Goal => ({
  id,
  memberId: "gone",
  category: "health",
  title: id,
  description: "",
  targetDate,
  progress: 0,
  milestones: [],
});
const school: Feed = {
  id: "school",
  url: "https://example.com/school.ics",
  name: "School",
  color: "#0f766e",
  lastFetched: "2026-08-01T00:00:00.000Z",
  events: [
    { id: "e1", feedId: "school", title: "Open day", start: "2026-08-12", allDay: true },
    { id: "e2", feedId: "school", title: "Term starts", start: "2026-09-01", allDay: true },
  ],
};

/** A family whose 12 August 2026 (a Wednesday) holds one item of every kind. */
const busy: Partial<FamilyState> = {
  members: [ann, bo],
  activities: [activity("Football", "sat", "10:00"), activity("Piano", "wed", "17:00")],
  reminders: [reminder("Dentist", 12, 9, 30)],
  education: {
    subjects: [{ id: "math", kidId: "ann", name: "Math", color: "#6366f1" }],
    homework: [homework("Fractions", "2026-08-12")],
    grades: [],
    reading: [],
  },
  goals: [goal("Run 5k", "2026-08-12")],
  feeds: [school],
};

function renderCalendar(initial: Partial<FamilyState>) {
  const setRoute = vi.fn();
  const shown = renderScreen((props) => <CalendarScreen {...props} setRoute={setRoute} />, initial);
  return { shown, setRoute };
}

const cell = (day: string) => document.querySelector<HTMLElement>(`[data-day="${day}"]`)!;
const chips = (day: string) => Array.from(cell(day).querySelectorAll("[data-chip]"), (chip) => chip.textContent);
const count = () => document.querySelector("[data-month-count]")!.textContent;
const subtitle = () => document.querySelector("h1")!.parentElement!.querySelector("p")!.textContent;
const filter = (name: string) => within(screen.getByRole("group", { name: "Show" })).getByRole("button", { name });

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2026, 7, 10, 12, 0)); // Monday 10 August 2026
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("CalendarScreen", () => {
  it("draws the six weeks of the month with the neighbouring days muted and today marked", () => {
    renderCalendar({});
    expect(subtitle()).toBe("Everything happening in August 2026");
    const days = Array.from(document.querySelectorAll<HTMLElement>("[data-day]"), (el) => el.dataset.day);
    expect(days).toHaveLength(42);
    expect([days[0], days[41]]).toEqual(["2026-07-26", "2026-09-05"]);
    expect(Array.from(document.querySelectorAll<HTMLElement>("[data-today]"), (el) => el.dataset.day)).toEqual([
      "2026-08-10",
    ]);
    expect(cell("2026-07-31").dataset.outside).toBeDefined();
    expect(cell("2026-08-01").dataset.outside).toBeUndefined();
    expect(screen.getByText("No events this month")).toBeTruthy();
    expect(count()).toBe("0 events this month");
  });

  it("shows three chips and a line for the rest on wide windows, a number and four dots on narrow ones", () => {
    renderCalendar(busy);
    // Untimed first (homework, goal, birthday, feed), then 09:30 and 17:00.
    expect(chips("2026-08-12")).toEqual(["Fractions (Math)", "Goal: Run 5k", "Ann Lee's birthday (11)"]);
    expect(cell("2026-08-12").querySelector("[data-more]")!.textContent).toBe("+3 more");
    expect(cell("2026-08-12").querySelector("[data-count]")!.textContent).toBe("6");
    expect(cell("2026-08-12").querySelectorAll("[data-dot]")).toHaveLength(4);
    expect(chips("2026-08-15")).toEqual(["10amFootball"]);
    expect(cell("2026-08-15").querySelector("[data-more]")).toBeNull();
    // Saturdays: 1 to 29 August (five) and 5 September; Wednesdays: 5 to 26 August (four).
    expect(chips("2026-09-05")).toEqual(["10amFootball"]);
    expect(count()).toBe("14 events this month");
    expect(screen.queryByText("No events this month")).toBeNull();
  });

  it("toggles kinds off and on in the grid, the count and the day panel", () => {
    renderCalendar(busy);
    fireEvent.click(filter("Activities"));
    expect(filter("Activities").getAttribute("aria-pressed")).toBe("false");
    expect(chips("2026-08-15")).toEqual([]);
    expect(count()).toBe("5 events this month");
    fireEvent.click(cell("2026-08-12"));
    const titles = () => within(screen.getByRole("dialog")).getAllByRole("listitem").map((li) => li.querySelector("p")!.textContent);
    expect(titles()).toEqual(["Fractions (Math)", "Goal: Run 5k", "Ann Lee's birthday (11)", "Open day", "Dentist"]);
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Close" }));
    fireEvent.click(filter("Activities"));
    fireEvent.click(filter("Imported"));
    expect(count()).toBe("13 events this month");
    fireEvent.click(cell("2026-08-12"));
    expect(titles()).not.toContain("Open day");
    expect(titles()).toContain("Piano");
  });

  it("opens the day panel with each item's detail line, and closes it with Escape", () => {
    renderCalendar(busy);
    fireEvent.click(cell("2026-08-12"));
    const panel = screen.getByRole("dialog");
    expect(within(panel).getByRole("heading").textContent).toBe("Aug 12, 2026");
    const rows = within(panel)
      .getAllByRole("listitem")
      .map((li) => Array.from(li.querySelectorAll("p"), (p) => p.textContent));
    expect(rows).toEqual([
      ["Fractions (Math)", "Homework - Ann Lee"],
      ["Goal: Run 5k", "Goal Date"],
      ["Ann Lee's birthday (11)", "Birthday - Ann Lee"],
      ["Open day", "Imported"],
      ["Dentist", "9:30 Am - Reminder - Bo"],
      ["Piano", "5:00 Pm - Activity - Ann Lee"],
    ]);
    // The goal's member is gone: no avatar.
    expect(within(panel).getAllByRole("listitem")[1].querySelector("[title]:not(p)")).toBeNull();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(cell("2026-08-11"));
    expect(within(screen.getByRole("dialog")).getByText("Nothing scheduled.")).toBeTruthy();
  });

  it.each([
    ["+ Activity", "activities"],
    ["+ Reminder", "reminders"],
    ["+ Homework", "education"],
    ["+ Goal", "goals"],
  ])("%s closes the panel and switches to %s", (label, section) => {
    const { setRoute, shown } = renderCalendar(busy);
    fireEvent.click(cell("2026-08-12"));
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: label }));
    expect(setRoute).toHaveBeenCalledWith(section);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(shown.doc.activities).toEqual(busy.activities);
  });

  it("moves between months and back to today", () => {
    vi.setSystemTime(new Date(2026, 0, 15, 12, 0));
    renderCalendar({});
    fireEvent.click(screen.getByRole("button", { name: "Previous month" }));
    expect(subtitle()).toBe("Everything happening in December 2025");
    expect(document.querySelector("[data-today]")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Next month" }));
    fireEvent.click(screen.getByRole("button", { name: "Next month" }));
    expect(subtitle()).toBe("Everything happening in February 2026");
    expect(cell("2026-02-01").dataset.outside).toBeUndefined();
    fireEvent.click(screen.getByRole("button", { name: "Today" }));
    expect(subtitle()).toBe("Everything happening in January 2026");
    expect(document.querySelector<HTMLElement>("[data-today]")!.dataset.day).toBe("2026-01-15");
  });

  it("lists imported calendars with their event counts", () => {
    renderCalendar({ feeds: [school, { ...school, id: "club", name: "Club", color: "bad", events: [] }] });
    const pills = Array.from(document.querySelectorAll<HTMLElement>("[data-feed]"));
    expect(pills.map((pill) => pill.textContent)).toEqual(["School- 2 events", "Club- 0 events"]);
    expect((pills[1].firstElementChild as HTMLElement).style.backgroundColor).toBe("#0ea5e9");
    expect(screen.getByRole("button", { name: "Manage" })).toBeTruthy();
  });

  it("opens the feeds dialog from the header button and from Manage", () => {
    renderCalendar({ feeds: [school] });
    for (const opener of ["Import feed", "Manage"]) {
      fireEvent.click(screen.getByRole("button", { name: opener }));
      const dialog = screen.getByRole("dialog");
      expect(within(dialog).getByRole("heading", { level: 2 }).textContent).toBe("Calendar feeds (iCal)");
      fireEvent.click(within(dialog).getByRole("button", { name: "Close" }));
      expect(screen.queryByRole("dialog")).toBeNull();
    }
  });

  it("shows a change from another device at once", () => {
    let update: (change: (doc: FamilyState) => FamilyState) => void = () => {};
    renderScreen(
      (props) => {
        update = props.update;
        return <CalendarScreen {...props} setRoute={() => {}} />;
      },
      { members: [bo] },
    );
    expect(chips("2026-08-20")).toEqual([]);
    fireEvent.click(filter("Goal dates"));
    fireEvent.click(filter("Goal dates"));
    act(() => update((doc) => ({ ...doc, goals: [goal("Swim", "2026-08-20")] })));
    expect(chips("2026-08-20")).toEqual(["Goal: Swim"]);
  });
});
