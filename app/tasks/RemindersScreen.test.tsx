import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { renderScreen } from "../testing/screenHarness";
import type { FamilyState, Member, Reminder } from "../state/types";
import { fromLocalInput } from "./reminders";
import { RemindersScreen } from "./RemindersScreen";

const ann: Member = { id: "ann", name: "Ann Lee", role: "parent", age: "", color: "#ec4899" };
const bo: Member = { id: "bo", name: "Bo", role: "kid", age: "7", color: "#10b981" };

function reminder(id: string, local: string, extra: Partial<Reminder> = {}): Reminder {
  return { id, memberId: "ann", title: id, datetime: fromLocalInput(local)!, repeat: "none", done: false, ...extra };
}

const draw = (initial: Partial<FamilyState>) => renderScreen((props) => <RemindersScreen {...props} />, initial);
const rowTitles = (heading: string) => {
  const block = screen.getByRole("heading", { name: heading }).nextElementSibling as HTMLElement;
  return Array.from(block.querySelectorAll("[data-reminder] p:first-child"), (p) => p.textContent);
};

function stubNotifications(permission: string, answer = "granted") {
  const request = vi.fn(() => Promise.resolve(answer));
  vi.stubGlobal("Notification", { permission, requestPermission: request });
  return request;
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2026, 2, 8, 12, 0));
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});


/** The When field's date box and time box. */
function whenBoxes(dialog: HTMLElement): [HTMLInputElement, HTMLInputElement] {
  const pair = dialog.querySelector("[data-kind=datetime]")!;
  return [
    pair.querySelector<HTMLInputElement>("input[data-kind=date]")!,
    pair.querySelector<HTMLInputElement>("input[data-kind=time]")!,
  ];
}

const shownWhen = (dialog: HTMLElement) => whenBoxes(dialog).map((box) => box.value);

function typeWhen(dialog: HTMLElement, date: string, time: string) {
  const [dateBox, timeBox] = whenBoxes(dialog);
  fireEvent.input(dateBox, { target: { value: date } });
  fireEvent.input(timeBox, { target: { value: time } });
}

describe("RemindersScreen", () => {
  it("without members disables adding and shows only the member empty state", () => {
    draw({ reminders: [reminder("Pay", "2026-03-09T09:00")] });
    expect(screen.getByRole("button", { name: /Add reminder/ })).toHaveProperty("disabled", true);
    expect(screen.getByText("Add a family member first")).toBeTruthy();
    expect(screen.getByText("Reminders are assigned to a person.")).toBeTruthy();
    expect(screen.queryByText("Upcoming")).toBeNull();
  });

  it("lists upcoming soonest first with overdue moments in rose, and the 20 latest done ones", () => {
    // 25 done reminders an hour apart, done-00 the earliest.
    const done = Array.from({ length: 25 }, (_, i) => ({
      ...reminder(`done-${String(i).padStart(2, "0")}`, "2026-02-01T09:00", { done: true }),
      datetime: new Date(Date.UTC(2026, 1, 1) + i * 3_600_000).toISOString(),
    }));
    draw({
      members: [ann, bo],
      reminders: [
        reminder("later", "2026-03-10T09:00", { repeat: "weekly" }),
        ...done,
        reminder("overdue", "2026-03-08T11:59", { memberId: "bo" }),
        reminder("tomorrow", "2026-03-09T09:00"),
      ],
    });
    expect(rowTitles("Upcoming")).toEqual(["overdue", "tomorrow", "later"]);
    const overdueRow = document.querySelector('[data-reminder="overdue"]')!;
    expect(overdueRow.querySelector(".text-rose-600")?.textContent).toBe("Mar 8, 11:59 AM");
    expect(document.querySelector('[data-reminder="tomorrow"] .text-rose-600')).toBeNull();
    expect(document.querySelector('[data-reminder="later"]')!.textContent).toContain("Mar 10, 9:00 AM • repeats weekly");
    const recent = rowTitles("Recently done");
    expect(recent).toHaveLength(20);
    expect(recent[0]).toBe("done-24");
    expect(recent[19]).toBe("done-05");
  });

  it("toggles done and not done, and removes at once", () => {
    const latest = draw({ members: [ann], reminders: [reminder("Pay", "2026-03-09T09:00")] });
    fireEvent.click(screen.getByRole("button", { name: /^Mark done/ }));
    expect(latest.doc.reminders[0].done).toBe(true);
    expect(screen.getByText("No upcoming reminders")).toBeTruthy();
    expect(rowTitles("Recently done")).toEqual(["Pay"]);
    // Done rows have no edit button.
    expect(within(document.querySelector('[data-reminder="Pay"]') as HTMLElement).queryByRole("button", { name: /^Edit\b/ })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: /^Mark not done/ }));
    expect(latest.doc.reminders[0].done).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: /^Remove\b/ }));
    expect(latest.doc.reminders).toEqual([]);
  });

  it("adds a reminder for 18:30 local, stored as that moment, and shows 18:30 when reopened", () => {
    const latest = draw({ members: [ann, bo] });
    fireEvent.click(screen.getByRole("button", { name: /Add reminder/ }));
    let dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText("New reminder")).toBeTruthy();
    // A new reminder is due an hour from now, in local time.
    expect(shownWhen(dialog)).toEqual(["2026-03-08", "1:00 pm"]);
    const save = within(dialog).getByRole("button", { name: "Save" });
    expect(save).toHaveProperty("disabled", true);
    fireEvent.input(within(dialog).getByPlaceholderText('e.g. "Pay water bill"'), { target: { value: " Pay water bill " } });
    fireEvent.change(within(dialog).getAllByRole("combobox")[0], { target: { value: "bo" } });
    typeWhen(dialog, "2026-03-27", "18:30");
    fireEvent.change(within(dialog).getAllByRole("combobox")[1], { target: { value: "monthly" } });
    fireEvent.click(save);
    expect(screen.queryByRole("dialog")).toBeNull();
    const [stored] = latest.doc.reminders;
    expect(stored).toMatchObject({ title: " Pay water bill ", memberId: "bo", repeat: "monthly", done: false });
    const d = new Date(stored.datetime);
    expect([d.getDate(), d.getHours(), d.getMinutes()]).toEqual([27, 18, 30]);
    expect(stored.datetime).toMatch(/Z$/);

    fireEvent.click(screen.getByRole("button", { name: /^Edit\b/ }));
    dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText("Edit reminder")).toBeTruthy();
    expect(shownWhen(dialog)).toEqual(["2026-03-27", "6:30 pm"]);
  });

  it("saving without touching When keeps the stored moment to the millisecond", () => {
    const exact = "2026-03-09T09:00:42.123Z";
    const latest = draw({ members: [ann], reminders: [{ ...reminder("Pay", "2026-03-09T09:00"), datetime: exact }] });
    fireEvent.click(screen.getByRole("button", { name: /^Edit\b/ }));
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Save" }));
    expect(latest.doc.reminders[0].datetime).toBe(exact);
  });

  it("keeps Save disabled while When is incomplete, and enabled with a member who is gone", () => {
    draw({ members: [ann], reminders: [reminder("Pay", "2026-03-09T09:00", { memberId: "gone" })] });
    fireEvent.click(screen.getByRole("button", { name: /^Edit\b/ }));
    const dialog = screen.getByRole("dialog");
    const save = within(dialog).getByRole("button", { name: "Save" });
    expect(save).toHaveProperty("disabled", false);
    fireEvent.input(whenBoxes(dialog)[0], { target: { value: "" } });
    expect(save).toHaveProperty("disabled", true);
  });

  describe("the permission banner", () => {
    it("is absent without the Notifications interface and once permission is granted", () => {
      vi.stubGlobal("Notification", undefined);
      draw({ members: [ann] });
      expect(screen.queryByText(/Allow browser notifications/)).toBeNull();
      cleanup();
      stubNotifications("granted");
      draw({ members: [ann] });
      expect(screen.queryByText(/Allow browser notifications/)).toBeNull();
    });

    it("asks from the click, records the grant and goes away", async () => {
      const request = stubNotifications("default", "granted");
      const latest = draw({ members: [] });
      fireEvent.click(screen.getByRole("button", { name: "Enable" }));
      expect(request).toHaveBeenCalledTimes(1);
      await waitFor(() => expect(screen.queryByText(/Allow browser notifications/)).toBeNull());
      expect(latest.doc.settings).toEqual({ remindersAsked: true, notificationsAllowed: true });
    });

    it("stays after a refusal, which is recorded; a failed request changes nothing", async () => {
      stubNotifications("default", "denied");
      const latest = draw({ members: [ann] });
      fireEvent.click(screen.getByRole("button", { name: "Enable" }));
      await waitFor(() => expect(latest.doc.settings.notificationsAllowed).toBe(false));
      expect(screen.getByText(/Allow browser notifications/)).toBeTruthy();
      cleanup();
      vi.stubGlobal("Notification", { permission: "default", requestPermission: () => Promise.reject(new Error("no")) });
      const failed = draw({ members: [ann] });
      fireEvent.click(screen.getByRole("button", { name: "Enable" }));
      await Promise.resolve();
      await Promise.resolve();
      expect(failed.doc.settings).toEqual({ remindersAsked: false });
    });
  });
});

describe("years of reminders", () => {
  it("lists the soonest hundred open ones first and the rest on request; ticking one off keeps the page", () => {
    // Stored latest first, so the first page must come from the order, not from storage.
    const two = (n: number) => String(n).padStart(2, "0");
    const many = Array.from({ length: 230 }, (_, i) => {
      const n = 229 - i; // an hour apart from 2027-01-01 00:00
      return reminder(`r${String(n).padStart(3, "0")}`, `2027-01-${two(1 + Math.floor(n / 24))}T${two(n % 24)}:00`);
    });
    const latest = draw({ members: [ann], reminders: many });
    expect(rowTitles("Upcoming")).toHaveLength(100);
    expect(rowTitles("Upcoming")[0]).toBe("r000");
    expect(rowTitles("Upcoming")[99]).toBe("r099");

    fireEvent.click(screen.getByRole("button", { name: "Show 100 more of 130 reminders" }));
    expect(rowTitles("Upcoming")).toHaveLength(200);
    fireEvent.click(screen.getByRole("button", { name: "Mark done r150" }));
    expect(latest.doc.reminders.find((r) => r.id === "r150")?.done).toBe(true);
    expect(rowTitles("Upcoming")).toHaveLength(200);
    expect(rowTitles("Upcoming")).not.toContain("r150");

    fireEvent.click(screen.getByRole("button", { name: "Show 29 more of 29 reminders" }));
    expect(rowTitles("Upcoming")).toHaveLength(229);
    expect(screen.getByText("Showing all 229 reminders")).toBeTruthy();
  });
});
