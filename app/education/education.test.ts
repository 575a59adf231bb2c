import { describe, expect, it } from "vitest";
import { defaultState } from "../state/defaults";
import type { Education, FamilyState, Grade, Homework, Member } from "../state/types";
import {
  averageText,
  bookFromDraft,
  canSaveGrade,
  canSaveHomework,
  gradeFromDraft,
  gradePercent,
  isHomeworkOverdue,
  kidGrades,
  kidHomework,
  newGrade,
  newHomework,
  openTaskCount,
  openTaskText,
  removeSubject,
  saveHomework,
  shownKid,
  subjectAverage,
  toggleHomework,
} from "./education";

const kid = (id: string): Member => ({ id, name: id, role: "kid", age: "", color: "#6366f1" });
const parent = (id: string): Member => ({ ...kid(id), role: "parent" });

function grade(id: string, score: number, max: number, date = "", subjectId = "math", kidId = "ann"): Grade {
  return { id, kidId, subjectId, score, max, label: id, date };
}

function homework(id: string, dueDate: string, done = false, kidId = "ann", subjectId = "math"): Homework {
  return { id, kidId, subjectId, title: id, dueDate, done };
}

const education = (over: Partial<Education>): Education => ({
  subjects: [],
  homework: [],
  grades: [],
  reading: [],
  ...over,
});

describe("the child shown", () => {
  const ann = kid("ann");
  const bo = kid("bo");
  it.each([
    ["the chosen child while they are a child", [ann, bo], "bo", "bo"],
    ["the first child before any choice", [parent("mum"), ann, bo], null, "ann"],
    ["the first child once the chosen one is removed", [ann], "bo", "ann"],
    ["the first child once the chosen one is no longer a kid", [ann, parent("bo")], "bo", "ann"],
    ["nobody without children", [parent("mum")], "bo", undefined],
  ])("%s", (_, members, chosen, shown) => {
    expect(shownKid(members, chosen)?.id).toBe(shown);
  });
});

describe("orders of a child's records", () => {
  it("lists homework by due date, undated first, ties in stored order, other children left out", () => {
    const list = [
      homework("b", "2026-03-10"),
      homework("other", "", false, "bo"),
      homework("undated1", ""),
      homework("a", "2026-03-02"),
      homework("c", "2026-03-10"),
      homework("undated2", ""),
    ];
    expect(kidHomework(education({ homework: list }), "ann").map((h) => h.id)).toEqual([
      "undated1",
      "undated2",
      "a",
      "b",
      "c",
    ]);
  });

  it("lists grades latest first, undated last, ties in stored order", () => {
    const list = [
      grade("undated1", 1, 1),
      grade("old", 1, 1, "2026-01-05"),
      grade("new1", 1, 1, "2026-03-01"),
      grade("other", 1, 1, "2026-04-01", "math", "bo"),
      grade("undated2", 1, 1),
      grade("new2", 1, 1, "2026-03-01"),
    ];
    expect(kidGrades(education({ grades: list }), "ann").map((g) => g.id)).toEqual([
      "new1",
      "new2",
      "old",
      "undated1",
      "undated2",
    ]);
  });
});

describe("grade percentages", () => {
  it.each([
    [18, 20, 90],
    [1, 8, 13], // 12.5, halves upward
    [9, 8, 113], // a score above the maximum is allowed
    [4.35, 10, 44], // 43.5 exactly, though 4.35 / 10 * 100 is 43.4999… in binary
    [0.145, 1, 15],
    [1, 3, 33],
    [2, 3, 67],
    [0, 100, 0],
    [7, 0, 700], // a zero maximum counts as 1
  ])("%s of %s is %s", (score, max, percent) => {
    expect(gradePercent({ score, max })).toBe(percent);
  });

  it("counts a missing score as 0 and a missing maximum as 1", () => {
    expect(gradePercent({ score: undefined as unknown as number, max: 4 })).toBe(0);
    expect(gradePercent({ score: 0.5, max: undefined as unknown as number })).toBe(50);
    expect(gradePercent({ score: "3" as unknown as number, max: "4" as unknown as number })).toBe(75);
  });
});

describe("subject averages", () => {
  it.each([
    ["18 of 20 and 7 of 10", [grade("a", 18, 20), grade("b", 7, 10)], 80],
    ["a single 1 of 8", [grade("a", 1, 8)], 13],
    // 1/3 and 1/6 of a hundred: 33.33… and 16.66… average to exactly 25, each weighed the same.
    ["unequal maximums weigh the same", [grade("a", 1, 3), grade("b", 1, 6)], 25],
    // 12.5 and 12.4 average to 12.45, so 12; the rounded 13 and 12 would give 13.
    ["unrounded percentages are averaged", [grade("a", 1, 8), grade("b", 12.4, 100)], 12],
    ["a grade of another subject is not counted", [grade("a", 5, 10), grade("b", 10, 10, "", "art")], 50],
  ])("%s", (_, grades, average) => {
    expect(subjectAverage(grades, "math")).toBe(average);
  });

  it("has no average without grades and says so", () => {
    expect(subjectAverage([grade("a", 1, 2, "", "art")], "math")).toBeNull();
    expect(averageText(null)).toBe("No grades yet");
    expect(averageText(80)).toBe("Avg 80%");
  });

  it("averages decimals exactly", () => {
    // 43.5 and 43.5: the mean is a half exactly.
    expect(subjectAverage([grade("a", 4.35, 10), grade("b", 8.7, 20)], "math")).toBe(44);
  });
});

describe("open tasks", () => {
  it.each([
    [[homework("a", "")], "1 open task"],
    [[homework("a", "", true)], "0 open tasks"],
    [[homework("a", ""), homework("b", "2026-01-01"), homework("c", "", false, "ann", "art")], "2 open tasks"],
  ])("counts undone homework of the subject: %#", (list, text) => {
    expect(openTaskText(openTaskCount(list, "math"))).toBe(text);
  });
});

describe("overdue homework", () => {
  const today = "2026-03-10";
  it.each([
    ["due yesterday, not done", homework("a", "2026-03-09"), true],
    ["due last year", homework("a", "2025-12-31"), true],
    ["due today", homework("a", "2026-03-10"), false],
    ["due tomorrow", homework("a", "2026-03-11"), false],
    ["due yesterday and done", homework("a", "2026-03-09", true), false],
    ["without a due date", homework("a", ""), false],
    ["with an unreadable due date", homework("a", "soon"), false],
  ])("%s", (_, item, overdue) => {
    expect(isHomeworkOverdue(item, today)).toBe(overdue);
  });
});

describe("new records and editors", () => {
  const subjects = [
    { id: "math", kidId: "ann", name: "Math", color: "#6366f1" },
    { id: "art", kidId: "ann", name: "Art", color: "#10b981" },
  ];
  it("starts homework and grades on the child's first subject, grades dated today", () => {
    expect(newHomework("h", "ann", subjects)).toEqual({
      id: "h",
      kidId: "ann",
      subjectId: "math",
      title: "",
      dueDate: "",
      done: false,
    });
    expect(newGrade("g", "ann", [], "2026-03-10")).toEqual({
      id: "g",
      kidId: "ann",
      subjectId: "",
      score: 0,
      max: 100,
      label: "",
      date: "2026-03-10",
    });
  });

  it.each([
    ["a subject and a score", { subjectId: "math", score: "18", max: "20" }, true],
    ["an emptied score, which counts as 0", { subjectId: "math", score: "", max: 20 }, true],
    ["no score at all", { subjectId: "math", score: undefined, max: 20 }, false],
    ["an emptied maximum", { subjectId: "math", score: 3, max: "" }, false],
    ["a maximum of 0", { subjectId: "math", score: 3, max: "0" }, false],
    ["no subject", { subjectId: "", score: 3, max: 10 }, false],
  ])("a grade may be saved with %s: %s", (_, fields, can) => {
    expect(canSaveGrade({ ...newGrade("g", "ann", subjects, ""), ...fields })).toBe(can);
  });

  it("stores a grade's score and maximum as numbers, an emptied score as 0", () => {
    const saved = gradeFromDraft({ ...newGrade("g", "ann", subjects, ""), score: "", max: "8" });
    expect([saved.score, saved.max]).toEqual([0, 8]);
    const odd = gradeFromDraft({ ...newGrade("g", "ann", subjects, ""), score: "1e", max: "4.35" });
    expect([odd.score, odd.max]).toEqual([0, 4.35]);
  });

  it("needs a title that is not blank and a subject for homework", () => {
    expect(canSaveHomework({ ...homework("h", ""), title: "  " })).toBe(false);
    expect(canSaveHomework({ ...homework("h", ""), subjectId: "" })).toBe(false);
    expect(canSaveHomework({ ...homework("h", ""), title: " Read " })).toBe(true);
  });

  it("stores a book's progress as a whole number from 0 to 100", () => {
    const book = { id: "b", kidId: "ann", title: "T", author: "", status: "reading" as const, progress: 0 };
    expect(bookFromDraft({ ...book, progress: "42" as unknown as number }).progress).toBe(42);
    expect(bookFromDraft({ ...book, progress: undefined as unknown as number }).progress).toBe(0);
    expect(bookFromDraft({ ...book, progress: 140 }).progress).toBe(100);
  });
});

describe("changes", () => {
  const doc = (): FamilyState => ({
    ...defaultState(),
    education: education({
      subjects: [{ id: "math", kidId: "ann", name: "Math", color: "#6366f1" }],
      homework: [homework("a", "2026-01-01"), homework("b", "")],
      grades: [grade("g", 1, 2)],
    }),
  });

  it("saves an edited record in its place and appends a new one", () => {
    const before = doc();
    const edited = saveHomework({ ...homework("a", "2026-02-02"), title: "Edited" })(before);
    expect(edited.education.homework.map((h) => h.title)).toEqual(["Edited", "b"]);
    expect(edited.education.homework[1]).toBe(before.education.homework[1]);
    const added = saveHomework(homework("c", ""))(edited);
    expect(added.education.homework.map((h) => h.id)).toEqual(["a", "b", "c"]);
    expect(before.education.homework[0].title).toBe("a");
  });

  it("toggles homework done and back", () => {
    const once = toggleHomework("b")(doc());
    expect(once.education.homework.map((h) => h.done)).toEqual([false, true]);
    expect(toggleHomework("b")(once).education.homework[1].done).toBe(false);
  });

  it("removes a subject and leaves its homework and grades", () => {
    const after = removeSubject("math")(doc());
    expect(after.education.subjects).toEqual([]);
    expect(after.education.homework).toHaveLength(2);
    expect(after.education.grades[0].subjectId).toBe("math");
  });
});
