// A document as a careless older build, a hand edit or a half-synchronised household may leave it: records
// with missing fields, ids that name nobody, unknown category ids, and wrong types inside records. Every
// section screen must draw over it (after the store's merge, as the page would get it) without throwing.
import { normalizeState } from "../state/store";
import type { FamilyState } from "../state/types";

export const damagedDocumentText = JSON.stringify({
  members: [
    { id: "m1" },
    { id: "m2", name: 42, role: "grandparent", age: 7, color: null, birthDate: "2015-2-3" },
    { id: "m3", name: "Ana", role: "kid", age: "9", color: "#6366f1", birthDate: "2015-02-30", email: 5 },
    { id: 4, name: ["Bo"], color: "red" },
  ],
  activities: [
    { id: "a1" },
    { id: "a2", title: 3, memberId: "nobody", day: "someday", time: "25:99", location: null, notes: {} },
    { id: "a3", title: "Swim", memberId: "m3", day: "sat", time: 9 },
  ],
  finances: {
    monthlyIncome: "lots",
    categories: [{ id: "c1" }, { id: "c2", name: null, budgeted: "x", color: 3 }],
    transactions: [
      { id: "t1" },
      { id: "t2", type: "gift", amount: "abc", categoryId: "no-such-category", memberId: "nobody", date: "soon" },
      { id: "t3", type: "expense", amount: -5, categoryId: 7, date: "2026-13-01", note: null },
    ],
  },
  goals: [
    { id: "g1" },
    { id: "g2", title: 5, memberId: "nobody", category: "space", progress: "half", milestones: "none" },
    { id: "g3", title: "Read", progress: 250, targetDate: "2026-02-31", milestones: [{ id: "ms1" }, { title: 2 }] },
  ],
  education: {
    subjects: [{ id: "s1" }, { id: "s2", kidId: "nobody", name: null, color: 1 }],
    homework: [{ id: "h1" }, { id: "h2", kidId: "m3", subjectId: "no-such-subject", dueDate: "tomorrow", done: "yes" }],
    grades: [{ id: "gr1" }, { id: "gr2", kidId: "m3", subjectId: "s1", score: "A", max: 0, date: 3 }],
    reading: [{ id: "b1" }, { id: "b2", kidId: "nobody", status: "lost", progress: null, title: {} }],
  },
  reminders: [
    { id: "r1" },
    { id: "r2", title: null, memberId: "nobody", datetime: "whenever", repeat: "hourly", done: "no" },
  ],
  chores: [
    { id: "ch1" },
    { id: "ch2", assigneeId: "nobody", recurrence: "monthly", days: "mon", points: "many", dueDate: 1 },
    { id: "ch3", title: "Dishes", assigneeId: "m3", recurrence: "weekly", days: ["mon", "funday", 3] },
  ],
  choreLog: [{ id: "l1" }, { id: "l2", choreId: "gone", memberId: "nobody", date: "x", points: "3" }],
  shopping: [{ id: "sh1" }, { id: "sh2", name: 9, category: "toys", addedById: "nobody", addedAt: "then", purchased: 1 }],
  feeds: [{ id: "f1" }, { id: "f2", url: 5, events: [{ id: "e1" }, { id: "e2", start: null, allDay: "yes" }] }],
  settings: { remindersAsked: "maybe" },
});

/** The damaged document as the store hands it to the page. */
export function damagedDocument(): FamilyState {
  return normalizeState(JSON.parse(damagedDocumentText));
}
