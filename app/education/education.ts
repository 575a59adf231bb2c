// The education tracker's rules: who the children are and which one is shown, the orders of each
// child's records, grade percentages and subject averages, overdue homework, new records and the
// changes the screen makes to the document. Nothing here reads the clock: `today` (YYYY-MM-DD)
// comes from the caller.

import { compareDateKeys, isDateKey } from "../state/dates";
import { changeById, changeList, removeIn, upsertIn } from "../state/records";
import type {
  Book,
  BookStatus,
  DateText,
  Education,
  FamilyState,
  Grade,
  Homework,
  Member,
  Subject,
} from "../state/types";
import { readAmount } from "../state/format";
import { exactMeanPercent, exactPercent, readNumber } from "../state/numbers";

// --- Children and tabs ---------------------------------------------------------------------------

/** The children of the family: members of role "kid", in members order. */
export function kidsOf(members: readonly Member[]): Member[] {
  return members.filter((member) => member.role === "kid");
}

/**
 * The child the screen shows: the one chosen while they are still a child of the family, otherwise
 * the first child, or none when there is no child. Worked out on every drawing from the current
 * members, so a removed child or a changed role never leaves the screen on a stale choice.
 */
export function shownKid(members: readonly Member[], chosenId: string | null): Member | undefined {
  const kids = kidsOf(members);
  return kids.find((kid) => kid.id === chosenId) ?? kids[0];
}

export type EducationTabId = "subjects" | "homework" | "grades" | "reading";

export const educationTabs: ReadonlyArray<{ id: EducationTabId; label: string }> = [
  { id: "subjects", label: "Subjects" },
  { id: "homework", label: "Homework" },
  { id: "grades", label: "Grades" },
  { id: "reading", label: "Reading" },
];

export const bookStatuses: readonly BookStatus[] = ["to-read", "reading", "done"];

// --- One child's records, in the order they are shown --------------------------------------------

function ofKid<T extends { kidId: string }>(list: readonly T[], kidId: string): T[] {
  return list.filter((record) => record.kidId === kidId);
}

function compareText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** The child's subjects in stored order. */
export function kidSubjects(education: Education, kidId: string): Subject[] {
  return ofKid(education.subjects, kidId);
}

/** The child's books in stored order. */
export function kidBooks(education: Education, kidId: string): Book[] {
  return ofKid(education.reading, kidId);
}

/**
 * The child's homework by due date, earliest first; homework without a due date comes before all
 * dated homework. Due dates are compared as texts, which orders YYYY-MM-DD days correctly.
 */
export function kidHomework(education: Education, kidId: string): Homework[] {
  // Array.prototype.sort is stable: equal due dates keep their stored order.
  return ofKid(education.homework, kidId).sort((a, b) => compareText(a.dueDate ?? "", b.dueDate ?? ""));
}

/** The child's grades by date, latest first; grades without a date come after all dated grades. */
export function kidGrades(education: Education, kidId: string): Grade[] {
  return ofKid(education.grades, kidId).sort((a, b) => {
    const [x, y] = [a.date ?? "", b.date ?? ""];
    if (x === "" || y === "") return (x === "" ? 1 : 0) - (y === "" ? 1 : 0);
    return compareText(y, x);
  });
}

// --- Figures -------------------------------------------------------------------------------------

/** A number as stored (a number, or the text of one from a damaged document) or as typed into a box. */
function numberOf(value: unknown): number {
  return typeof value === "string" ? readNumber(value) : readAmount(value);
}

/** Score and maximum as the percentage counts them: a missing score is 0, a missing or zero maximum 1. */
function gradeParts(grade: Pick<Grade, "score" | "max">): [number, number] {
  const max = numberOf(grade.max);
  return [numberOf(grade.score), max === 0 ? 1 : max];
}

/** score ÷ max × 100 to the nearest whole number, halves upward, computed exactly (4.35 of 10 is 44). */
export function gradePercent(grade: Pick<Grade, "score" | "max">): number {
  const [score, max] = gradeParts(grade);
  return exactPercent(score, max);
}

/**
 * The mean of the unrounded percentages of the child's grades in the subject, to the nearest whole
 * number, halves upward; every grade weighs the same whatever its maximum. Null without grades.
 */
export function subjectAverage(grades: readonly Grade[], subjectId: string): number | null {
  const counted = grades.filter((grade) => grade.subjectId === subjectId).map(gradeParts);
  return counted.length === 0 ? null : exactMeanPercent(counted);
}

/** "Avg 80%", or "No grades yet" for a subject without grades. */
export function averageText(average: number | null): string {
  return average === null ? "No grades yet" : `Avg ${average}%`;
}

/** The child's homework of the subject that is not done yet. */
export function openTaskCount(homework: readonly Homework[], subjectId: string): number {
  return homework.filter((item) => item.subjectId === subjectId && !item.done).length;
}

/** "1 open task", "0 open tasks", "3 open tasks". */
export function openTaskText(count: number): string {
  return `${count} open task${count === 1 ? "" : "s"}`;
}

/**
 * Whether the homework is late: not done and due on a day before `today` (YYYY-MM-DD). On its due
 * date it is not overdue yet; it becomes so on the day after. Days are compared as texts.
 */
export function isHomeworkOverdue(homework: Pick<Homework, "dueDate" | "done">, today: DateText): boolean {
  if (homework.done || !isDateKey(homework.dueDate)) return false;
  return compareDateKeys(homework.dueDate, today) < 0;
}

// --- New records and whether an editor may save --------------------------------------------------

export function newSubject(id: string, kidId: string): Subject {
  return { id, kidId, name: "", color: "#6366f1" };
}

export function newHomework(id: string, kidId: string, subjects: readonly Subject[]): Homework {
  return { id, kidId, subjectId: subjects[0]?.id ?? "", title: "", dueDate: "", done: false };
}

export function newGrade(id: string, kidId: string, subjects: readonly Subject[], today: DateText): Grade {
  return { id, kidId, subjectId: subjects[0]?.id ?? "", score: 0, max: 100, label: "", date: today };
}

export function newBook(id: string, kidId: string): Book {
  return { id, kidId, title: "", author: "", status: "reading", progress: 0 };
}

const filled = (text: string | undefined) => (text ?? "").trim() !== "";

export function canSaveSubject(subject: Subject): boolean {
  return filled(subject.name);
}

export function canSaveHomework(homework: Homework): boolean {
  return filled(homework.title) && (homework.subjectId ?? "") !== "";
}

/** The grade editor keeps score and maximum as typed: a number, or the text of its box. */
export interface GradeDraft extends Omit<Grade, "score" | "max"> {
  score: number | string | undefined;
  max: number | string | undefined;
}

/**
 * A subject, a score (an emptied score box counts as a score of 0) and a maximum above 0 (an emptied
 * "Out of" box reads 0 and so keeps the grade from being saved).
 */
export function canSaveGrade(grade: GradeDraft): boolean {
  return (grade.subjectId ?? "") !== "" && grade.score !== undefined && numberOf(grade.max) > 0;
}

/** The grade as stored: score and maximum as numbers, an emptied or unreadable score giving 0. */
export function gradeFromDraft(draft: GradeDraft): Grade {
  return { ...draft, score: numberOf(draft.score), max: numberOf(draft.max) };
}

export function canSaveBook(book: Book): boolean {
  return filled(book.title);
}

/** The book as stored: progress a whole number from 0 to 100, a missing one giving 0. */
export function bookFromDraft(book: Book): Book {
  const progress = Math.round(numberOf(book.progress));
  return { ...book, progress: Math.min(100, Math.max(0, progress)) };
}

// --- Changes to the document ---------------------------------------------------------------------

type Change = (doc: FamilyState) => FamilyState;

function changeEducation(change: (education: Education) => Education): Change {
  return (doc) => ({ ...doc, education: change(doc.education) });
}

export function saveSubject(subject: Subject): Change {
  return changeEducation((e) => upsertIn(e, "subjects", subject));
}

/** Removes the subject only: its homework and grades keep the reference. */
export function removeSubject(id: string): Change {
  return changeEducation((e) => removeIn(e, "subjects", id));
}

export function saveHomework(homework: Homework): Change {
  return changeEducation((e) => upsertIn(e, "homework", homework));
}

export function removeHomework(id: string): Change {
  return changeEducation((e) => removeIn(e, "homework", id));
}

/** Flips the homework's `done`; the other records stay the same objects. */
export function toggleHomework(id: string): Change {
  return changeEducation((e) =>
    changeList(e, "homework", (list) => changeById(list, id, (item) => ({ ...item, done: !item.done }))),
  );
}

export function saveGrade(grade: Grade): Change {
  return changeEducation((e) => upsertIn(e, "grades", grade));
}

export function removeGrade(id: string): Change {
  return changeEducation((e) => removeIn(e, "grades", id));
}

export function saveBook(book: Book): Change {
  return changeEducation((e) => upsertIn(e, "reading", book));
}

export function removeBook(id: string): Change {
  return changeEducation((e) => removeIn(e, "reading", id));
}
