import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/preact";
import { readySync } from "../testing/readySync";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MemoryStorage } from "../testing/memoryStorage";
import { storageKey } from "../state/store";
import type { Reminder } from "../state/types";
import { AppRoot } from "./AppRoot";
import { frameReducer, initialFrameState, type FrameState } from "./frameState";
import { bottomBarSections, isInMoreSheet, moreSheetSections, sections } from "./navigation";
import type { SectionProps } from "../kit/section";
import { openReminderCount, pageTitle } from "./title";

// Stand-in screens: goals always fails, reminders can finish every reminder.
vi.mock("./sections", async (importOriginal) => {
  const original = await importOriginal<typeof import("./sections")>();
  function Broken(): never {
    throw new Error("goals exploded");
  }
  function Reminders({ update }: SectionProps) {
    return (
      <button
        type="button"
        onClick={() =>
          update((doc) => ({ ...doc, reminders: doc.reminders.map((r) => ({ ...r, done: true })) }))
        }
      >
        Finish all
      </button>
    );
  }
  return { ...original, sectionScreens: { ...original.sectionScreens, goals: Broken, reminders: Reminders } };
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const reminder = (id: string, done: boolean): Reminder => ({
  id,
  memberId: "",
  title: id,
  datetime: "2026-03-05T15:00:00.000Z",
  repeat: "none",
  done,
});

describe("navigation table", () => {
  it("lists the ten sections in order, four in the bottom bar and six in the sheet", () => {
    expect(sections.map((s) => s.id)).toEqual([
      "home", "calendar", "activities", "chores", "shopping",
      "finances", "goals", "education", "reminders", "family",
    ]);
    expect(bottomBarSections.map((s) => s.id)).toEqual(["home", "calendar", "chores", "shopping"]);
    expect(moreSheetSections.map((s) => s.label)).toEqual([
      "Schedule", "Finances", "Goals", "Education", "Reminders", "Members",
    ]);
    expect([isInMoreSheet("family"), isInMoreSheet("calendar")]).toEqual([true, false]);
  });
});

describe("frameReducer", () => {
  const open: FrameState = { ...initialFrameState, drawerOpen: true, sheetOpen: true };

  it("closes the drawer and the sheet when a section is chosen", () => {
    expect(frameReducer(open, { type: "choose", section: "goals" })).toEqual({
      ...initialFrameState,
      section: "goals",
    });
  });

  it("changes nothing when the section shown is chosen again", () => {
    expect(frameReducer(initialFrameState, { type: "choose", section: "home" })).toBe(initialFrameState);
  });

  it("lets a screen's route change the section only", () => {
    expect(frameReducer(open, { type: "route", section: "calendar" })).toEqual({
      ...open,
      section: "calendar",
    });
  });

  it("opens the drawer and the sheet one at a time", () => {
    const drawer = frameReducer(initialFrameState, { type: "toggle-drawer" });
    expect(drawer.drawerOpen).toBe(true);
    const sheet = frameReducer(drawer, { type: "open-sheet" });
    expect([sheet.drawerOpen, sheet.sheetOpen]).toEqual([false, true]);
    expect(frameReducer(sheet, { type: "close-sheet" }).sheetOpen).toBe(false);
  });
});

describe("page title", () => {
  it.each([
    [[], "Kinnest"],
    [[reminder("a", true)], "Kinnest"],
    [[reminder("a", false), reminder("b", true), reminder("c", false), reminder("d", false)], "(3) Kinnest"],
  ])("of %j reminders", (reminders, title) => {
    expect(pageTitle(openReminderCount(reminders))).toBe(title);
  });
});

describe("AppRoot", () => {
  /** Starts the page signed in with a household, so that the gate shows the frame. */
  async function start(doc: object = {}) {
    const storage = new MemoryStorage();
    storage.setItem(storageKey, JSON.stringify(doc));
    const view = render(<AppRoot storage={storage} createSync={readySync} />);
    await screen.findByRole("navigation", { name: "Main sections" });
    return { storage, view };
  }

  const sidebar = () => within(document.querySelector("[data-frame=sidebar]") as HTMLElement);

  it("keeps a failing section inside its boundary and the rest of the frame working", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    await start();
    await act(() => {
      fireEvent.click(sidebar().getByRole("button", { name: "Goals" }));
    });
    expect(screen.getByRole("alert").textContent).toContain("Something went wrong in this section.");
    expect(error).toHaveBeenCalledWith(expect.stringContaining("goals"), expect.any(Error));

    // Trying again meets the same failure, contained again.
    await act(() => {
      fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    });
    expect(screen.getByRole("alert")).toBeTruthy();

    await act(() => {
      fireEvent.click(sidebar().getByRole("button", { name: "Finances" }));
    });
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Finances");
  });

  it("counts open reminders in the title and follows changes at once", async () => {
    await start({ reminders: [reminder("a", false), reminder("b", false), reminder("c", false)] });
    expect(document.title).toBe("(3) Kinnest");
    await act(() => {
      fireEvent.click(sidebar().getByRole("button", { name: "Reminders" }));
    });
    await act(() => {
      fireEvent.click(screen.getByRole("button", { name: "Finish all" }));
    });
    expect(document.title).toBe("Kinnest");
  });

  it("saves the loaded document after the first drawing, keeping what it does not know", async () => {
    const { storage } = await start({ finances: { monthlyIncome: 4000 }, pets: ["Rex"] });
    await vi.waitFor(() => expect(JSON.parse(storage.getItem(storageKey) ?? "{}").finances.categories).toHaveLength(5));
    const saved = JSON.parse(storage.getItem(storageKey) ?? "{}");
    expect(saved.finances.monthlyIncome).toBe(4000);
    expect(saved.finances.categories).toHaveLength(5);
    expect(saved.pets).toEqual(["Rex"]);
  });

  it("starts on Home and shows a fresh screen for every section change", async () => {
    await start();
    expect(sidebar().getByRole("button", { name: "Home" }).getAttribute("aria-current")).toBe("page");
    await act(() => {
      fireEvent.click(sidebar().getByRole("button", { name: "Members" }));
    });
    const first = document.querySelector("main [data-section]");
    await act(() => {
      fireEvent.click(sidebar().getByRole("button", { name: "Members" }));
    });
    expect(document.querySelector("main [data-section]")).toBe(first);
    await act(() => {
      fireEvent.click(sidebar().getByRole("button", { name: "Home" }));
    });
    await act(() => {
      fireEvent.click(sidebar().getByRole("button", { name: "Members" }));
    });
    expect(document.querySelector("main [data-section]")).not.toBe(first);
  });
});
