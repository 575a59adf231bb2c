import { act as preactAct, cleanup, fireEvent, screen, within } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ScreenProps } from "../state/holder";
import { renderScreen } from "../testing/screenHarness";
import type { Book, Education, FamilyState, Grade, Homework, Member, Subject } from "../state/types";
import { EducationScreen } from "./EducationScreen";

const ann: Member = { id: "ann", name: "Ann", role: "kid", age: "9", color: "#ec4899" };
const bo: Member = { id: "bo", name: "Bo", role: "kid", age: "", color: "#10b981" };
const mum: Member = { id: "mum", name: "Mum", role: "parent", age: "", color: "#6366f1" };

const math: Subject = { id: "math", kidId: "ann", name: "Math", color: "#10b981" };
const art: Subject = { id: "art", kidId: "ann", name: "Art", color: "#ec4899" };
const boMath: Subject = { id: "bo-math", kidId: "bo", name: "Bo's math", color: "#6366f1" };

function homework(id: string, dueDate: string, done = false, subjectId = "math", kidId = "ann"): Homework {
  return { id, kidId, subjectId, title: id, dueDate, done };
}
function grade(id: string, score: number, max: number, date: string, subjectId = "math"): Grade {
  return { id, kidId: "ann", subjectId, score, max, label: id, date };
}
const book = (id: string, over: Partial<Book> = {}): Book => ({
  id,
  kidId: "ann",
  title: id,
  author: "",
  status: "reading",
  progress: 30,
  ...over,
});

function renderEducation(members: Member[], education: Partial<Education> = {}) {
  let update: ScreenProps["update"] = () => {};
  const shown = renderScreen(
    (props) => {
      update = props.update;
      return <EducationScreen {...props} />;
    },
    { members, education: { subjects: [], homework: [], grades: [], reading: [], ...education } },
  );
  return {
    get doc() {
      return shown.doc;
    },
    /** Changes the document from outside the screen, as a document from another device does. */
    change: (change: (doc: FamilyState) => FamilyState) => preactAct(() => update(change)),
  };
}

const tab = (name: string) => fireEvent.click(screen.getByRole("tab", { name }));
const dialog = () => screen.getByRole("dialog");
const save = () => within(dialog()).getByRole("button", { name: "Save" }) as HTMLButtonElement;
const subtitle = () => document.querySelector("h1")!.parentElement!.querySelector("p")!.textContent;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2026, 2, 10, 12, 0)); // 10 March 2026, local noon
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("children", () => {
  it("without children shows the empty state", () => {
    renderEducation([mum]);
    expect(screen.getByText("No kids in the family yet")).toBeTruthy();
    expect(screen.getByText('Add a member with role "kid" to start tracking their education.')).toBeTruthy();
    expect(subtitle()).toBe("Track kids' subjects, homework, grades and reading.");
    expect(screen.queryByRole("tab")).toBeNull();
  });

  it("shows a chip per child with the age, the first chosen, and keeps the tab when another is chosen", () => {
    renderEducation([mum, ann, bo], { subjects: [math, boMath] });
    const chips = within(screen.getByRole("group", { name: "Kids" })).getAllByRole("button");
    expect(chips.map((chip) => chip.textContent)).toEqual(["AAnn • 9", "BBo"]);
    expect(chips[0].getAttribute("aria-pressed")).toBe("true");
    expect(subtitle()).toBe("Tracking Ann");
    tab("Grades");
    fireEvent.click(chips[1]);
    expect(subtitle()).toBe("Tracking Bo");
    expect(screen.getByRole("tab", { name: "Grades" }).getAttribute("aria-selected")).toBe("true");
    expect(screen.getByText("No grades yet")).toBeTruthy();
  });

  it("moves to the first child when the chosen one is removed or stops being a kid", () => {
    const shown = renderEducation([ann, bo], { subjects: [math, boMath] });
    fireEvent.click(screen.getByRole("button", { name: /Bo/ }));
    expect(subtitle()).toBe("Tracking Bo");
    // Another device changes Bo's role.
    shown.change((doc) => ({ ...doc, members: [ann, { ...bo, role: "parent" }] }));
    expect(subtitle()).toBe("Tracking Ann");
    expect(screen.getByText("Math")).toBeTruthy();
    shown.change((doc) => ({ ...doc, members: [] }));
    expect(screen.getByText("No kids in the family yet")).toBeTruthy();
  });
});


describe("subjects", () => {
  it("lists the child's subjects with their average and open tasks", () => {
    renderEducation([ann, bo], {
      subjects: [math, art, boMath],
      homework: [homework("h1", ""), homework("h2", "", true), homework("bo", "", false, "bo-math", "bo")],
      grades: [grade("g1", 18, 20, "2026-03-01"), grade("g2", 7, 10, "2026-03-02")],
    });
    const cards = Array.from(document.querySelectorAll("[data-subject]"), (card) => card.textContent);
    expect(cards).toEqual(["MathAvg 80% • 1 open task", "ArtNo grades yet • 0 open tasks"]);
  });

  it("adds a subject through the editor, the name stored as typed, with a chosen colour", () => {
    const shown = renderEducation([ann]);
    expect(screen.getByText("No subjects yet")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Subject" }));
    expect(within(dialog()).getByText("New subject")).toBeTruthy();
    const name = within(dialog()).getByPlaceholderText("Math, Reading, Science…");
    fireEvent.input(name, { target: { value: "   " } });
    expect(save().disabled).toBe(true);
    fireEvent.input(name, { target: { value: " Science " } });
    fireEvent.click(within(dialog()).getByRole("button", { name: "Amber" }));
    fireEvent.click(save());
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(shown.doc.education.subjects).toEqual([
      { id: expect.any(String), kidId: "ann", name: " Science ", color: "#f59e0b" },
    ]);
  });

  it("edits in place, cancels without a change, and starts each opening from the stored record", () => {
    const shown = renderEducation([ann], { subjects: [math, art] });
    const edit = (i: number) => fireEvent.click(screen.getAllByRole("button", { name: /^Edit\b/ })[i]);
    edit(0);
    expect(within(dialog()).getByText("Edit subject")).toBeTruthy();
    fireEvent.input(within(dialog()).getByDisplayValue("Math"), { target: { value: "Maths" } });
    fireEvent.click(within(dialog()).getByRole("button", { name: "Cancel" }));
    edit(0);
    expect(within(dialog()).getByDisplayValue("Math")).toBeTruthy();
    fireEvent.input(within(dialog()).getByDisplayValue("Math"), { target: { value: "Maths" } });
    fireEvent.click(save());
    expect(shown.doc.education.subjects.map((s) => s.name)).toEqual(["Maths", "Art"]);
  });

  it("removes a subject and leaves its homework without a subject and its grades with a dash", () => {
    const shown = renderEducation([ann], {
      subjects: [math, art],
      homework: [homework("Sums", "")],
      grades: [grade("Quiz", 3, 4, "2026-03-01")],
    });
    fireEvent.click(screen.getAllByRole("button", { name: /^Remove\b/ })[0]);
    expect(shown.doc.education.subjects).toEqual([art]);
    tab("Homework");
    const row = document.querySelector("[data-homework=Sums]")!;
    expect(row.textContent).toBe("Sums");
    tab("Grades");
    const cells = Array.from(document.querySelectorAll("[data-grade=Quiz] td"), (td) => td.textContent);
    expect(cells.slice(0, 4)).toEqual(["Mar 1, 2026", "—", "Quiz", "3 / 4 (75%)"]);
    expect(shown.doc.education.grades).toHaveLength(1);
  });
});

describe("homework", () => {
  it("is disabled and explains itself while the child has no subjects", () => {
    renderEducation([ann, bo], { subjects: [boMath] });
    tab("Homework");
    expect((screen.getByRole("button", { name: "Homework" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("Add a subject first")).toBeTruthy();
    tab("Grades");
    expect((screen.getByRole("button", { name: "Grade" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("Grades are recorded per subject.")).toBeTruthy();
    tab("Reading");
    expect((screen.getByRole("button", { name: "Book" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("lists undated homework first, then by due date, overdue only from the day after", () => {
    renderEducation([ann], {
      subjects: [math],
      homework: [
        homework("Tomorrow", "2026-03-11"),
        homework("Yesterday", "2026-03-09"),
        homework("Today", "2026-03-10"),
        homework("Undated", ""),
        homework("Done late", "2026-03-01", true),
      ],
    });
    tab("Homework");
    const rows = Array.from(document.querySelectorAll<HTMLElement>("[data-homework]"));
    expect(rows.map((row) => row.dataset.homework)).toEqual(["Undated", "Done late", "Yesterday", "Today", "Tomorrow"]);
    const overdue = rows.filter((row) => row.querySelector("[data-overdue]")).map((row) => row.dataset.homework);
    expect(overdue).toEqual(["Yesterday"]);
    expect(rows[2].textContent).toBe("YesterdayMathDue Mar 9, 2026");
  });

  it("ticks homework off, which removes the red, and back", () => {
    const shown = renderEducation([ann], { subjects: [math], homework: [homework("Late", "2026-03-09")] });
    tab("Homework");
    const box = screen.getByRole("checkbox", { name: "Late" });
    fireEvent.click(box);
    expect(shown.doc.education.homework[0].done).toBe(true);
    expect(screen.getByRole("checkbox", { name: "Late" }).getAttribute("aria-checked")).toBe("true");
    expect(document.querySelector("[data-overdue]")).toBeNull();
    fireEvent.click(screen.getByRole("checkbox", { name: "Late" }));
    expect(shown.doc.education.homework[0].done).toBe(false);
  });

  it("adds homework on the first subject, offering only the child's subjects", () => {
    const shown = renderEducation([ann, bo], { subjects: [math, boMath, art] });
    tab("Homework");
    expect(screen.getByText("No homework")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Homework" }));
    expect(within(dialog()).getByText("New homework")).toBeTruthy();
    const select = within(dialog()).getByRole("combobox") as HTMLSelectElement;
    expect(Array.from(select.options, (o) => o.textContent)).toEqual(["Math", "Art"]);
    fireEvent.input(within(dialog()).getByPlaceholderText("e.g. Chapter 5 problems"), { target: { value: "Essay" } });
    fireEvent.change(select, { target: { value: "art" } });
    fireEvent.input(dialog().querySelector("input[data-kind=date]")!, { target: { value: "2026-03-20" } });
    fireEvent.click(save());
    expect(shown.doc.education.homework).toEqual([
      { id: expect.any(String), kidId: "ann", subjectId: "art", title: "Essay", dueDate: "2026-03-20", done: false },
    ]);
  });

  it("keeps a deleted subject's id when the editor is saved without picking one", () => {
    const shown = renderEducation([ann], { subjects: [math], homework: [homework("Old", "", false, "gone")] });
    tab("Homework");
    fireEvent.click(screen.getByRole("button", { name: /^Edit\b/ }));
    expect(within(dialog()).getByText("Edit homework")).toBeTruthy();
    expect((within(dialog()).getByRole("combobox") as HTMLSelectElement).value).toBe("math");
    expect(save().disabled).toBe(false);
    fireEvent.click(save());
    expect(shown.doc.education.homework[0].subjectId).toBe("gone");
  });
});

describe("grades", () => {
  it("lists grades latest first and undated last, with score, maximum and percentage", () => {
    renderEducation([ann], {
      subjects: [math],
      grades: [
        { ...grade("Undated", 1, 8, ""), label: "" },
        grade("Older", 18, 20, "2026-02-01"),
        grade("Newer", 9, 8, "2026-03-01"),
      ],
    });
    tab("Grades");
    const rows = Array.from(document.querySelectorAll("tbody tr"), (row) =>
      Array.from(row.querySelectorAll("td"), (td) => td.textContent).slice(0, 4),
    );
    expect(rows).toEqual([
      ["Mar 1, 2026", "Math", "Newer", "9 / 8 (113%)"],
      ["Feb 1, 2026", "Math", "Older", "18 / 20 (90%)"],
      ["", "Math", "—", "1 / 8 (13%)"],
    ]);
  });

  it("records a grade dated today; an emptied score saves 0 and an emptied maximum blocks saving", () => {
    const shown = renderEducation([ann], { subjects: [math] });
    tab("Grades");
    fireEvent.click(screen.getByRole("button", { name: "Grade" }));
    expect(within(dialog()).getByText("Record grade")).toBeTruthy();
    const [score, max] = within(dialog()).getAllByRole("spinbutton") as HTMLInputElement[];
    expect([score.value, max.value]).toEqual(["0", "100"]);
    expect((dialog().querySelector("input[data-kind=date]") as HTMLInputElement).value).toBe("2026-03-10");
    fireEvent.input(max, { target: { value: "" } });
    expect(save().disabled).toBe(true);
    fireEvent.input(max, { target: { value: "8" } });
    fireEvent.input(score, { target: { value: "" } });
    expect(save().disabled).toBe(false);
    fireEvent.input(within(dialog()).getByPlaceholderText('e.g. "Test 1", "Quiz"'), { target: { value: "Quiz" } });
    fireEvent.click(save());
    expect(shown.doc.education.grades).toEqual([
      { id: expect.any(String), kidId: "ann", subjectId: "math", score: 0, max: 8, label: "Quiz", date: "2026-03-10" },
    ]);
  });

  it("stores typed numbers as numbers", () => {
    const shown = renderEducation([ann], { subjects: [math], grades: [grade("Test", 1, 2, "2026-03-01")] });
    tab("Grades");
    fireEvent.click(screen.getByRole("button", { name: /^Edit\b/ }));
    expect(within(dialog()).getByText("Edit grade")).toBeTruthy();
    const [score, max] = within(dialog()).getAllByRole("spinbutton") as HTMLInputElement[];
    fireEvent.input(score, { target: { value: "4.35" } });
    fireEvent.input(max, { target: { value: "10" } });
    fireEvent.click(save());
    expect(shown.doc.education.grades[0]).toMatchObject({ score: 4.35, max: 10 });
    expect(document.querySelector("tbody tr")!.textContent).toContain("4.35 / 10 (44%)");
  });
});

describe("reading", () => {
  it("shows author or Unknown, the status, and a progress bar only while reading", () => {
    renderEducation([ann], {
      reading: [book("Matilda", { author: "Roald Dahl", progress: 40 }), book("Holes", { status: "done" })],
    });
    tab("Reading");
    const cards = Array.from(document.querySelectorAll("[data-book]"), (card) => card.textContent);
    expect(cards).toEqual(["MatildaRoald Dahl • reading40% read", "HolesUnknown • done"]);
  });

  it("hides the slider for another status and keeps the progress", () => {
    const shown = renderEducation([ann], { reading: [book("Matilda", { progress: 40 })] });
    tab("Reading");
    fireEvent.click(screen.getByRole("button", { name: /^Edit\b/ }));
    expect(within(dialog()).getByText("Edit book")).toBeTruthy();
    const slider = within(dialog()).getByRole("slider") as HTMLInputElement;
    fireEvent.input(slider, { target: { value: "65" } });
    expect(within(dialog()).getByText("Progress (65%)")).toBeTruthy();
    fireEvent.click(within(dialog()).getByRole("button", { name: "done" }));
    expect(within(dialog()).queryByRole("slider")).toBeNull();
    fireEvent.click(save());
    expect(shown.doc.education.reading[0]).toMatchObject({ status: "done", progress: 65 });
    expect(document.querySelector("[data-book]")!.textContent).toBe("MatildaUnknown • done");
  });

  it("adds a book being read from 0", () => {
    const shown = renderEducation([ann]);
    tab("Reading");
    expect(screen.getByText("No books yet")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Book" }));
    expect(within(dialog()).getByText("Add book")).toBeTruthy();
    expect(save().disabled).toBe(true);
    fireEvent.input(within(dialog()).getAllByRole("textbox")[0], { target: { value: "Wonder" } });
    fireEvent.click(save());
    expect(shown.doc.education.reading).toEqual([
      { id: expect.any(String), kidId: "ann", title: "Wonder", author: "", status: "reading", progress: 0 },
    ]);
  });
});

describe("EducationScreen with many kids", () => {
  const kids = Array.from({ length: 130 }, (_, i): Member => ({ id: `k${i}`, name: `Kid ${i}`, role: "kid", age: "", color: "#ec4899" }));
  const chips = () => within(screen.getByRole("group", { name: "Kids" })).getAllByRole("button");

  it("draws the first 100 kid chips, and a kid from the rest can be chosen", () => {
    renderEducation([mum, ...kids]);
    expect(chips()).toHaveLength(100);
    fireEvent.click(screen.getByRole("button", { name: "Show 30 more of 30 kids" }));
    expect(chips()).toHaveLength(130);
    fireEvent.click(screen.getByRole("button", { name: /Kid 125$/ }));
    expect(subtitle()).toBe("Tracking Kid 125");
  });
});
