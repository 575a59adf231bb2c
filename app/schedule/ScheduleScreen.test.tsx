import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/preact";
import { render as preactRender } from "preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultState } from "../state/defaults";
import { renderScreen } from "../testing/screenHarness";
import type { Activity, FamilyState, Member } from "../state/types";
import { ScheduleScreen } from "./ScheduleScreen";

const ann: Member = { id: "ann", name: "Ann Lee", role: "kid", age: "7", color: "#ec4899" };
const bo: Member = { id: "bo", name: "Bo", role: "parent", age: "", color: "#10b981" };

function activity(id: string, day: Activity["day"], time: string, memberId = "ann"): Activity {
  return { id, title: id, memberId, day, time, location: "", notes: "" };
}

function renderSchedule(initial: Partial<FamilyState>) {
  return renderScreen((props) => <ScheduleScreen {...props} />, initial);
}

const dayCard = (id: string) => document.querySelector<HTMLElement>(`[data-day="${id}"]`)!;
const titlesOn = (id: string) =>
  Array.from(dayCard(id).querySelectorAll("[data-activity] p:first-of-type")).map((p) => p.textContent);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2026, 2, 8, 12, 0)); // a Sunday
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("ScheduleScreen", () => {
  it("without members disables adding and shows the first empty state, even with activities", () => {
    renderSchedule({ members: [], activities: [activity("Swim", "mon", "")] });
    expect(screen.getByRole("button", { name: /Add activity/ })).toHaveProperty("disabled", true);
    expect(screen.getByText("Add a family member first")).toBeTruthy();
    expect(screen.queryByText("Swim")).toBeNull();
  });

  it("with members and no activities offers the second empty state", () => {
    renderSchedule({ members: [ann] });
    expect(screen.getByText("No activities yet")).toBeTruthy();
    expect(screen.getAllByRole("button", { name: /Add activity/ })).toHaveLength(2);
  });

  it("lists each day in the order of the day and marks today", () => {
    renderSchedule({
      members: [ann],
      activities: [
        activity("Piano", "wed", "13:30"),
        activity("Read", "wed", ""),
        activity("Run", "wed", "08:00"),
      ],
    });
    expect(titlesOn("wed")).toEqual(["Read", "Run", "Piano"]);
    expect(within(dayCard("sun")).getByText("Today")).toBeTruthy();
    expect(within(dayCard("mon")).queryByText("Today")).toBeNull();
    expect(dayCard("mon").textContent).toContain("—");
    expect(dayCard("wed").textContent).toContain("8:00 am");
  });

  it("draws the icons of its buttons at the standard 20 pixels", () => {
    renderSchedule({ members: [ann], activities: [activity("Swim", "mon", "")] });
    const sizes = Array.from(document.querySelectorAll("button svg"), (svg) => svg.getAttribute("width"));
    expect(sizes.length).toBeGreaterThanOrEqual(3); // add, edit, remove
    expect(new Set(sizes)).toEqual(new Set(["20"]));
  });

  it("adds an activity through the editor, title stored as typed", () => {
    const latest = renderSchedule({ members: [ann, bo] });
    fireEvent.click(screen.getAllByRole("button", { name: /Add activity/ })[0]);
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText("Add activity")).toBeTruthy();
    const save = within(dialog).getByRole("button", { name: "Save" });
    fireEvent.input(within(dialog).getByPlaceholderText("e.g. Taekwondo class"), {
      target: { value: "   " },
    });
    expect(save).toHaveProperty("disabled", true);
    fireEvent.input(within(dialog).getByPlaceholderText("e.g. Taekwondo class"), {
      target: { value: " Swimming " },
    });
    const [forSelect, daySelect] = within(dialog).getAllByRole("combobox");
    fireEvent.change(forSelect, { target: { value: "bo" } });
    fireEvent.change(daySelect, { target: { value: "sun" } });
    fireEvent.input(within(dialog).getByPlaceholderText("Studio / pool / home"), {
      target: { value: "Pool" },
    });
    fireEvent.click(save);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(latest.doc.activities).toMatchObject([
      { title: " Swimming ", memberId: "bo", day: "sun", time: "08:00", location: "Pool", notes: "" },
    ]);
    expect(dayCard("sun").textContent).toContain("8:00 am • Pool");
    expect(dayCard("sun").textContent).toContain("Bo");
  });

  it("edits in place, cancels without a change and removes at once", () => {
    const latest = renderSchedule({
      members: [ann],
      activities: [activity("Judo", "mon", "17:00"), activity("Chess", "mon", "17:00")],
    });
    const [editJudo] = within(dayCard("mon")).getAllByRole("button", { name: /^Edit / });
    fireEvent.click(editJudo);
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText("Edit activity")).toBeTruthy();
    fireEvent.change(within(dialog).getAllByRole("combobox")[1], { target: { value: "fri" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(latest.doc.activities[0].day).toBe("mon");

    fireEvent.click(within(dayCard("mon")).getAllByRole("button", { name: /^Edit / })[0]);
    fireEvent.change(within(screen.getByRole("dialog")).getAllByRole("combobox")[1], {
      target: { value: "fri" },
    });
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Save" }));
    expect(latest.doc.activities.map((a) => [a.title, a.day])).toEqual([
      ["Judo", "fri"],
      ["Chess", "mon"],
    ]);
    expect(titlesOn("fri")).toEqual(["Judo"]);

    fireEvent.click(within(dayCard("fri")).getByRole("button", { name: /^Remove / }));
    expect(latest.doc.activities.map((a) => a.title)).toEqual(["Chess"]);
  });

  it("shows an activity of a removed member as the family's, with the placeholder avatar", () => {
    renderSchedule({ members: [bo], activities: [activity("Swim", "tue", "", "gone")] });
    const item = dayCard("tue").querySelector("[data-activity]")!;
    expect(item.textContent).toContain("Family");
    expect(item.textContent).toContain("?");
  });
});

describe("ScheduleScreen's first drawing", () => {
  it("draws the rows' buttons right after it, named as ever, and a later row's at once", async () => {
    const host = document.createElement("div");
    document.body.append(host);
    const doc = {
      ...defaultState(),
      members: [ann],
      activities: [activity("Judo", "mon", "09:00"), activity("Swim", "fri", "")],
    };
    const draw = (state: FamilyState) =>
      preactRender(<ScheduleScreen state={state} update={() => {}} />, host);
    const rowButtons = () =>
      Array.from(host.querySelectorAll("[data-activity] button"), (button) => button.getAttribute("aria-label"));
    try {
      // Drawn as the page draws, outside the tests' act(), so that effects wait for the frame.
      draw(doc);
      expect(host.querySelectorAll("[data-activity]")).toHaveLength(2);
      expect(rowButtons()).toEqual([]);
      await waitFor(() => expect(rowButtons()).toEqual(["Edit Judo", "Remove Judo", "Edit Swim", "Remove Swim"]));
      expect(host.querySelectorAll("[data-activity] svg")).toHaveLength(4);

      draw({ ...doc, activities: [...doc.activities, activity("Chess", "mon", "10:00")] });
      expect(rowButtons()).toEqual([
        ...["Edit Judo", "Remove Judo", "Edit Chess", "Remove Chess"],
        ...["Edit Swim", "Remove Swim"],
      ]);
    } finally {
      preactRender(null, host);
      host.remove();
    }
  });
});

describe("ScheduleScreen focus and names", () => {
  it("names each activity's buttons by the activity", () => {
    renderSchedule({ members: [ann], activities: [activity("Swimming", "tue", "")] });
    expect(screen.getByRole("button", { name: "Edit Swimming" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Remove Swimming" })).toBeTruthy();
  });

  it.each<[string, string, string]>([
    ["Judo", "Remove Judo", "Edit Chess"],
    ["Chess", "Remove Chess", "Edit Swim"],
    ["Swim", "Remove Swim", "Edit Chess"],
  ])("after removing %s, puts focus on the nearest activity", (_name, remove, focused) => {
    renderSchedule({
      members: [ann],
      activities: [activity("Judo", "mon", "09:00"), activity("Chess", "mon", "10:00"), activity("Swim", "fri", "")],
    });
    const button = screen.getByRole("button", { name: remove });
    button.focus();
    fireEvent.click(button);
    expect(document.activeElement).toBe(screen.getByRole("button", { name: focused }));
  });

  it("puts focus on the add button when the last activity goes", () => {
    renderSchedule({ members: [ann], activities: [activity("Judo", "mon", "09:00")] });
    const button = screen.getByRole("button", { name: "Remove Judo" });
    button.focus();
    fireEvent.click(button);
    expect(document.activeElement).toBe(screen.getAllByRole("button", { name: /Add activity/ })[0]);
  });
});
