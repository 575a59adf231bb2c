import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultState } from "../state/defaults";
import { StateHolder } from "../state/holder";
import type { FamilyState, Member, Reminder } from "../state/types";
import { startDueChecks } from "./dueCheck";
import { showNotice } from "./notifications";
import { saveReminder, toggleReminderDone } from "./reminders";

const ann: Member = { id: "ann", name: "Ann", role: "parent", age: "", color: "#6366f1" };
const minute = 60_000;
const start = Date.UTC(2026, 2, 8, 18, 0);

function reminder(id: string, dueMs: number, extra: Partial<Reminder> = {}): Reminder {
  return { id, memberId: "ann", title: `Title ${id}`, datetime: new Date(dueMs).toISOString(), repeat: "none", done: false, ...extra };
}

/** A stand-in for the web view's Notifications interface that records what is shown. */
class FakeNotification {
  static permission = "granted";
  static shown: FakeNotification[] = [];
  onclick: (() => void) | null = null;
  constructor(
    public title: string,
    public options: NotificationOptions,
  ) {
    FakeNotification.shown.push(this);
  }
  close() {}
  static requestPermission = () => Promise.resolve(FakeNotification.permission);
}

let holder: StateHolder;
let stop: () => void;
const opened = vi.fn();

function begin(doc: Partial<FamilyState>) {
  holder = new StateHolder({ ...defaultState(), members: [ann], ...doc });
  stop = startDueChecks(holder, { show: showNotice, openReminders: opened });
}
const titles = () => FakeNotification.shown.map((n) => n.title);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(start);
  FakeNotification.permission = "granted";
  FakeNotification.shown = [];
  opened.mockClear();
  vi.stubGlobal("Notification", FakeNotification);
  vi.stubGlobal("focus", () => {});
});
afterEach(() => {
  stop?.();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("the due check for the life of the page", () => {
  it("notifies at once a reminder due 4 minutes before the page opened, not one due 6 minutes before", () => {
    begin({ reminders: [reminder("four", start - 4 * minute), reminder("six", start - 6 * minute)] });
    expect(titles()).toEqual(["Title four"]);
    expect(FakeNotification.shown[0].options).toMatchObject({ body: expect.stringMatching(/^Ann • /) });
  });

  it("notifies a reminder when its moment comes, within the next 30-second run", () => {
    begin({ reminders: [reminder("soon", start + 45_000)] });
    expect(titles()).toEqual([]);
    vi.advanceTimersByTime(30_000);
    expect(titles()).toEqual([]);
    vi.advanceTimersByTime(30_000);
    expect(titles()).toEqual(["Title soon"]);
    // Once for its moment, however many runs and changes follow.
    vi.advanceTimersByTime(4 * minute);
    holder.update((doc) => ({ ...doc }));
    expect(titles()).toEqual(["Title soon"]);
  });

  it("runs after every change of the document, and the change restarts the period", () => {
    begin({});
    vi.advanceTimersByTime(20_000);
    holder.update(saveReminder(reminder("added", Date.now() - 1_000)));
    expect(titles()).toEqual(["Title added"]);
    holder.update(saveReminder(reminder("later", Date.now() + 15_000)));
    vi.advanceTimersByTime(15_000); // 35 s after the start, 15 s after the last run: no run yet
    expect(titles()).toEqual(["Title added"]);
    vi.advanceTimersByTime(15_000);
    expect(titles()).toEqual(["Title added", "Title later"]);
  });

  it("consumes a reminder due while permission is not granted; a grant a minute later does not bring it back", () => {
    FakeNotification.permission = "default";
    begin({ reminders: [reminder("r", start - minute)] });
    expect(titles()).toEqual([]);
    FakeNotification.permission = "granted";
    vi.advanceTimersByTime(minute);
    expect(titles()).toEqual([]);
  });

  it("skips a done reminder, and notifies a moved one again at its new moment", () => {
    begin({ reminders: [reminder("r", start - minute, { done: true })] });
    expect(titles()).toEqual([]);
    holder.update(toggleReminderDone("r"));
    expect(titles()).toEqual(["Title r"]);
    holder.update(saveReminder({ ...holder.current.reminders[0], datetime: new Date(start + minute).toISOString() }));
    vi.advanceTimersByTime(minute);
    expect(titles()).toEqual(["Title r", "Title r"]);
    // Both carry the reminder's tag, so the second replaces the first on the desktop.
    expect(new Set(FakeNotification.shown.map((n) => n.options.tag)).size).toBe(1);
  });

  it("opens the reminders when the notification is clicked", () => {
    begin({ reminders: [reminder("r", start)] });
    FakeNotification.shown[0].onclick?.();
    expect(opened).toHaveBeenCalledTimes(1);
  });

  it("names Family for a member who is gone, and survives a notification that fails", () => {
    begin({ reminders: [reminder("r", start, { memberId: "gone" })] });
    expect(FakeNotification.shown[0].options.body).toMatch(/^Family • /);
    vi.stubGlobal(
      "Notification",
      class {
        static permission = "granted";
        constructor() {
          throw new Error("no service");
        }
      },
    );
    expect(() => holder.update(saveReminder(reminder("s", Date.now())))).not.toThrow();
  });

  it("stops with the page", () => {
    begin({ reminders: [reminder("r", start + 10_000)] });
    stop();
    vi.advanceTimersByTime(minute);
    holder.update((doc) => ({ ...doc }));
    expect(titles()).toEqual([]);
  });
});
