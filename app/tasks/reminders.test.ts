import { describe, expect, it } from "vitest";
import { defaultState } from "../state/defaults";
import type { FamilyState, Member, Reminder } from "../state/types";
import {
  canSaveReminder,
  dueReminders,
  fromLocalInput,
  newReminder,
  notifiedKey,
  recentlyDoneReminders,
  recordPermissionAnswer,
  reminderNotice,
  reminderWhen,
  removeReminder,
  saveReminder,
  toLocalInput,
  toggleReminderDone,
  upcomingReminders,
} from "./reminders";

const ann: Member = { id: "ann", name: "Ann", role: "parent", age: "", color: "#6366f1" };

function reminder(id: string, datetime: string, extra: Partial<Reminder> = {}): Reminder {
  return { id, memberId: "ann", title: id, datetime, repeat: "none", done: false, ...extra };
}

const minute = 60_000;
const at = (ms: number) => new Date(ms).toISOString();
const ids = (list: readonly Reminder[]) => list.map((r) => r.id);

describe("the due check", () => {
  const now = Date.UTC(2026, 2, 8, 18, 30, 0);

  it.each([
    ["due 4 minutes before", now - 4 * minute, true],
    ["due 6 minutes before", now - 6 * minute, false],
    ["due exactly at the run", now, true],
    ["due exactly five minutes before", now - 5 * minute, false],
    ["due a millisecond inside the window", now - 5 * minute + 1, true],
    ["due a second after the run", now + 1000, false],
  ])("a reminder %s is due: %s", (_, when, due) => {
    expect(ids(dueReminders([reminder("r", at(when))], now, new Set()))).toEqual(due ? ["r"] : []);
  });

  it("skips done reminders, empty or unreadable moments and those already notified, in stored order", () => {
    const list = [
      reminder("b", at(now - minute)),
      reminder("done", at(now - minute), { done: true }),
      reminder("empty", ""),
      reminder("garbage", "next friday"),
      reminder("a", at(now - 2 * minute)),
      reminder("seen", at(now - minute)),
    ];
    const notified = new Set([notifiedKey(list[5])]);
    expect(ids(dueReminders(list, now, notified))).toEqual(["b", "a"]);
  });

  it("notifies a reminder again only when it is moved to a new moment", () => {
    const first = reminder("r", at(now - minute));
    const notified = new Set([notifiedKey(first)]);
    expect(dueReminders([first], now + 10_000, notified)).toEqual([]);
    const moved = { ...first, datetime: at(now + 2 * minute) };
    expect(ids(dueReminders([moved], now + 3 * minute, notified))).toEqual(["r"]);
  });

  it("builds the notification from the title, the member (or Family) and the moment", () => {
    const r = reminder("r", fromLocalInput("2026-03-08T18:30")!, { title: "Pay water bill" });
    const notice = reminderNotice(r, [ann]);
    expect(notice.title).toBe("Pay water bill");
    expect(notice.body).toBe("Ann • Mar 8, 6:30 PM");
    expect(reminderNotice({ ...r, memberId: "gone" }, [ann]).body).toMatch(/^Family • /);
    // The same reminder always carries the same tag, another one a different tag.
    expect(reminderNotice(r, []).tag).toBe(notice.tag);
    expect(reminderNotice({ ...r, id: "other" }, []).tag).not.toBe(notice.tag);
  });
});

describe("the lists", () => {
  it("orders upcoming by moment, overdue first, equal moments in stored order, unreadable last", () => {
    const list = [
      reminder("later", "2026-03-10T09:00:00.000Z"),
      reminder("broken", "soon"),
      reminder("tie-1", "2026-03-09T09:00:00.000Z"),
      reminder("done", "2020-01-01T09:00:00.000Z", { done: true }),
      reminder("overdue", "2026-01-01T09:00:00.000Z"),
      reminder("tie-2", "2026-03-09T09:00:00.000Z"),
    ];
    expect(ids(upcomingReminders(list))).toEqual(["overdue", "tie-1", "tie-2", "later", "broken"]);
  });

  it("of 25 done reminders lists the 20 latest, latest first", () => {
    const list: Reminder[] = [];
    // Stored in a shuffled order of their days.
    for (let i = 0; i < 25; i++) {
      const day = (i * 7) % 25; // a permutation of 0..24
      list.push(reminder(`d${day}`, at(Date.UTC(2026, 0, 1 + day, 9)), { done: true }));
    }
    list.push(reminder("open", at(Date.UTC(2027, 0, 1))));
    const shown = ids(recentlyDoneReminders(list));
    expect(shown).toHaveLength(20);
    expect(shown).toEqual(Array.from({ length: 20 }, (_, i) => `d${24 - i}`));
  });

  it("shows the repeat after the moment, and nothing for none or a missing value", () => {
    const r = reminder("r", "2026-03-08T18:30:00.000Z");
    expect(reminderWhen({ ...r, repeat: "weekly" })).toMatch(/ • repeats weekly$/);
    expect(reminderWhen(r)).not.toContain("repeats");
    expect(reminderWhen({ ...r, repeat: undefined as unknown as Reminder["repeat"] })).not.toContain("repeats");
    expect(reminderWhen({ ...r, repeat: "hourly" as Reminder["repeat"] })).not.toContain("repeats");
  });
});

describe("the editor's local date and time", () => {
  it.each([
    // local text; each run's TZ decides which moment it is
    "2026-03-08T18:30",
    "2026-03-29T18:30", // Europe moves to summer time that morning
    "2026-10-25T18:30", // Europe falls back that morning
    "2026-11-01T18:30", // the US falls back that morning
    "2026-12-31T23:59",
    "2028-02-29T00:00",
  ])("%s round-trips through the stored moment", (local) => {
    const stored = fromLocalInput(local)!;
    expect(stored).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:00\.000Z$/);
    expect(toLocalInput(stored)).toBe(local);
    // The stored moment is the local wall time, not the text read as UTC.
    const d = new Date(stored);
    expect([d.getHours(), d.getMinutes()]).toEqual(local.slice(11).split(":").map(Number));
  });

  it("18:30 local across a daylight-saving change stays 18:30 on both sides", () => {
    const before = fromLocalInput("2026-03-07T18:30")!;
    const after = fromLocalInput("2026-03-09T18:30")!;
    expect(toLocalInput(before).slice(11)).toBe("18:30");
    expect(toLocalInput(after).slice(11)).toBe("18:30");
  });

  it("is east or west of UTC by the zone's offset", () => {
    const stored = fromLocalInput("2026-06-15T18:30")!;
    const offsetMinutes = new Date(2026, 5, 15, 18, 30).getTimezoneOffset();
    expect(Date.parse(stored)).toBe(Date.UTC(2026, 5, 15, 18, 30) + offsetMinutes * minute);
  });

  it.each(["", "2026-03-08", "2026-03-08T", "2026-02-30T10:00", "2026-13-01T10:00", "2026-03-08T24:00", "later"])(
    "reads %j as no moment",
    (text) => {
      expect(fromLocalInput(text)).toBeNull();
    },
  );

  it("shows nothing for a moment it cannot read", () => {
    expect(toLocalInput("")).toBe("");
    expect(toLocalInput("tomorrow")).toBe("");
  });
});

describe("records and changes", () => {
  const now = Date.UTC(2026, 2, 8, 12, 0);

  it("starts a new reminder an hour ahead for the first member", () => {
    expect(newReminder("n", [ann], now)).toEqual({
      id: "n",
      memberId: "ann",
      title: "",
      datetime: "2026-03-08T13:00:00.000Z",
      repeat: "none",
      done: false,
    });
    expect(newReminder("n", [], now).memberId).toBe("");
  });

  it.each([
    [{ title: "  " }, false],
    [{ title: "Pay" }, true],
    [{ title: "Pay", memberId: "" }, false],
    [{ title: "Pay", datetime: "" }, false],
    [{ title: "Pay", memberId: "removed-member" }, true],
  ])("with %o may be saved: %s", (change, ok) => {
    expect(canSaveReminder({ ...reminder("r", at(now)), ...change })).toBe(ok);
  });

  it("saves in place or at the end, toggles, removes, leaving the old document as it was", () => {
    const doc: FamilyState = { ...defaultState(), reminders: [reminder("a", at(now)), reminder("b", at(now))] };
    const edited = saveReminder({ ...doc.reminders[0], title: "A!" })(doc);
    expect(edited.reminders.map((r) => r.title)).toEqual(["A!", "b"]);
    expect(edited.reminders[1]).toBe(doc.reminders[1]);
    const added = saveReminder(reminder("c", at(now)))(edited);
    expect(ids(added.reminders)).toEqual(["a", "b", "c"]);
    const toggled = toggleReminderDone("b")(added);
    expect(toggled.reminders.map((r) => r.done)).toEqual([false, true, false]);
    expect(toggleReminderDone("b")(toggled).reminders[1].done).toBe(false);
    expect(ids(removeReminder("a")(toggled).reminders)).toEqual(["b", "c"]);
    expect(doc.reminders.map((r) => r.title)).toEqual(["a", "b"]);
  });

  it("marking a weekly reminder done creates nothing and keeps its moment", () => {
    const doc: FamilyState = { ...defaultState(), reminders: [reminder("w", at(now), { repeat: "weekly" })] };
    const done = toggleReminderDone("w")(doc);
    expect(done.reminders).toEqual([{ ...doc.reminders[0], done: true }]);
  });

  it("records the permission answer in the settings", () => {
    const doc = defaultState();
    expect(recordPermissionAnswer(false)(doc).settings).toEqual({ remindersAsked: true, notificationsAllowed: false });
    expect(recordPermissionAnswer(true)(doc).settings).toEqual({ remindersAsked: true, notificationsAllowed: true });
  });
});
