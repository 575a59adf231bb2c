import { cleanup, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultState } from "../state/defaults";
import type { FamilyState } from "../state/types";
import { watchIntlFormatters } from "../testing/intlBuilt";

// The home screen is the first drawing of every start, and the first Intl formatter a page builds costs
// several milliseconds: in English (United States), and with no system locale, it draws without one.

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const state: FamilyState = {
  ...defaultState(),
  members: [{ id: "maya", name: "Maya", role: "kid", age: "7", color: "#ec4899", birthDate: "2019-05-03" }],
  activities: [{ id: "a", title: "Swim", memberId: "maya", day: "thu", time: "08:00", location: "Pool", notes: "" }],
  reminders: [{ id: "r", title: "Dentist", memberId: "maya", datetime: "2026-05-01T15:07", repeat: "none", done: false }],
  finances: {
    monthlyIncome: 0,
    categories: [{ id: "c", name: "Kids", budgeted: 1250.5, color: "#f59e0b" }],
    transactions: [{ id: "t", date: "2026-04-02", type: "expense", amount: 40.25, note: "" }],
  },
};

async function drawHome(language: string): Promise<string[]> {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2026, 3, 30, 9, 0));
  vi.spyOn(navigator, "language", "get").mockReturnValue(language);
  const built = watchIntlFormatters();
  // The user's locale is read once per page: a fresh module graph is a fresh page.
  vi.resetModules();
  const { HomeDashboard } = await import("./HomeDashboard");
  render(<HomeDashboard state={state} setRoute={() => {}} />);
  return built;
}

describe("the home screen's first drawing", () => {
  it.each(["en-US", "C", "POSIX"])("builds no Intl formatter when the user's language is %s", async (language) => {
    expect(await drawHome(language)).toEqual([]);
    expect(screen.getByText("$1,250.5")).toBeTruthy();
    expect(screen.getByText("Spent $40.25")).toBeTruthy();
    expect(screen.getByText("May 1, 3:07 PM")).toBeTruthy();
    // Each case loads the screen's modules afresh, which takes seconds on a busy machine.
  }, 30_000);

  it("asks Intl for any other language, and writes in it", async () => {
    const built = await drawHome("de-DE");
    expect(built.length).toBeGreaterThan(0);
    // The page's locale is then Intl's; the test's own Intl decides which it is.
    const locale = new Intl.NumberFormat().resolvedOptions().locale;
    const amount = new Intl.NumberFormat(locale, { maximumFractionDigits: 2 }).format(1250.5);
    expect(screen.getByText("$" + amount)).toBeTruthy();
  }, 30_000);
});
