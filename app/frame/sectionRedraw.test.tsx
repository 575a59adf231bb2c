// The frame draws the section's screen again only for a change to a branch the screen reads.
import { cleanup, render } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { HouseholdRef, SectionProps } from "../kit/section";
import { defaultState } from "../state/defaults";
import type { FamilyState } from "../state/types";
import { Frame } from "./Frame";
import { initialFrameState } from "./frameState";

const drawings = vi.hoisted(() => ({ count: 0 }));

vi.mock("./sections", async (importOriginal) => {
  const original = await importOriginal<typeof import("./sections")>();
  function Activities({ state }: SectionProps) {
    drawings.count += 1;
    return <h1>{state.activities.length} activities</h1>;
  }
  return { ...original, sectionScreens: { ...original.sectionScreens, activities: Activities } };
});

afterEach(cleanup);

describe("the section's screen", () => {
  it("is drawn again for its own branches and the household, not for the others", () => {
    const update = vi.fn();
    const setRoute = vi.fn();
    const frame = { ...initialFrameState, section: "activities" as const };
    const show = (state: FamilyState, household: HouseholdRef | null = null, today = "2026-12-21") => (
      <Frame state={state} update={update} household={household} today={today} frame={frame} dispatch={vi.fn()} setRoute={setRoute} />
    );
    const first = defaultState();
    const activity = { id: "a", title: "Swim", memberId: "", day: "mon" as const, time: "08:00", location: "", notes: "" };
    const steps: Array<[string, (doc: FamilyState) => FamilyState, number]> = [
      ["a reminder arrives", (doc) => ({ ...doc, reminders: [...doc.reminders] }), 1],
      ["the shopping list changes", (doc) => ({ ...doc, shopping: [] }), 1],
      ["the settings change", (doc) => ({ ...doc, settings: { ...doc.settings } }), 1],
      ["an activity is added", (doc) => ({ ...doc, activities: [...doc.activities, activity] }), 2],
      ["a member is added", (doc) => ({ ...doc, members: [...doc.members] }), 3],
    ];
    drawings.count = 0;
    const { rerender } = render(show(first));
    expect(drawings.count).toBe(1);
    let doc = first;
    for (const [what, change, count] of steps) {
      doc = change(doc);
      rerender(show(doc));
      expect(drawings.count, what).toBe(count);
    }
    const household = { id: "h1", name: "Home", invite_code: "ABC234" };
    rerender(show(doc, household));
    expect(drawings.count).toBe(4);
    rerender(show(doc, household));
    expect(drawings.count, "the same day again").toBe(4);
    rerender(show(doc, household, "2026-12-22"));
    expect(drawings.count, "a new day").toBe(5);
    expect(document.querySelector("h1")?.textContent).toBe("1 activities");
  });
});
