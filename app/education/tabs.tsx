// The four tabs of the education screen, each showing the chosen child's records of one list.
import type { ComponentChildren } from "preact";
import { formatDate } from "../state/format";
import type { Book, DateText, Grade, Homework, Subject } from "../state/types";
import {
  averageText,
  gradePercent,
  isHomeworkOverdue,
  openTaskCount,
  openTaskText,
  subjectAverage,
} from "./education";
import { Button, Card, EmptyState, Icon, IconButton, cx } from "../kit";

/** The grey of a dot for a subject that no longer exists. */
const missingSubjectColor = "#cbd5e1";

function AddRow({ children }: { children: ComponentChildren }) {
  return <div class="mb-3 flex justify-end">{children}</div>;
}

interface RowActionsProps {
  /** What the buttons act on, for their names: "Edit Math". */
  target: string;
  onEdit: () => void;
  onRemove: () => void;
  /** Shown only while the pointer is over the row (or focus is inside it, or on a touch screen). */
  onHover?: boolean;
}

function RowActions({ target, onEdit, onRemove, onHover = false }: RowActionsProps) {
  return (
    <div
      class={cx(
        "flex shrink-0 items-center gap-0.5",
        // Touch screens have no pointer to hover with: there the buttons always show.
        onHover &&
          "opacity-0 transition-opacity group-hover:opacity-100 group-focus-within:opacity-100 pointer-coarse:opacity-100",
      )}
    >
      {/* Hidden at first, the buttons draw their icons right after the list's first painting. */}
      <IconButton label="Edit" target={target} icon="pencil" iconAfterPaint={onHover} onClick={onEdit} />
      <IconButton label="Remove" target={target} icon="trash" tone="danger" iconAfterPaint={onHover} onClick={onRemove} />
    </div>
  );
}

const cardGrid = "grid gap-3 sm:grid-cols-2 md:grid-cols-3";

// --- Subjects ------------------------------------------------------------------------------------

interface SubjectsTabProps {
  subjects: readonly Subject[];
  homework: readonly Homework[];
  grades: readonly Grade[];
  onAdd: () => void;
  onEdit: (subject: Subject) => void;
  onRemove: (subject: Subject) => void;
}

export function SubjectsTab({ subjects, homework, grades, onAdd, onEdit, onRemove }: SubjectsTabProps) {
  return (
    <section aria-label="Subjects">
      <AddRow>
        <Button icon="plus" onClick={onAdd} data-add>
          Subject
        </Button>
      </AddRow>
      {subjects.length === 0 ? (
        <EmptyState icon="book" title="No subjects yet" body={'Add a subject like "Math", "Reading" or "Science".'} />
      ) : (
        <ul class={cardGrid}>
          {subjects.map((subject) => (
            <li key={subject.id} data-subject={subject.id}>
              <Card class="flex items-center gap-3 p-4">
                <span
                  class="flex h-10 w-10 shrink-0 items-center justify-center rounded-xl text-white"
                  style={{ backgroundColor: subject.color }}
                >
                  <Icon name="book" />
                </span>
                <div class="min-w-0 flex-1">
                  <p class="truncate font-semibold text-slate-900" title={subject.name}>
                    {subject.name}
                  </p>
                  <p class="text-xs text-slate-500">
                    {averageText(subjectAverage(grades, subject.id))} •{" "}
                    {openTaskText(openTaskCount(homework, subject.id))}
                  </p>
                </div>
                <RowActions target={subject.name} onEdit={() => onEdit(subject)} onRemove={() => onRemove(subject)} />
              </Card>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

// --- Homework ------------------------------------------------------------------------------------

interface HomeworkTabProps {
  /** The child's subjects. */
  subjects: readonly Subject[];
  /** Every subject, to name the subject of a homework. */
  allSubjects: readonly Subject[];
  homework: readonly Homework[];
  today: DateText;
  onAdd: () => void;
  onToggle: (homework: Homework) => void;
  onEdit: (homework: Homework) => void;
  onRemove: (homework: Homework) => void;
}

export function HomeworkTab(props: HomeworkTabProps) {
  const { subjects, allSubjects, homework, today, onAdd, onToggle, onEdit, onRemove } = props;
  return (
    <section aria-label="Homework">
      <AddRow>
        <Button icon="plus" disabled={subjects.length === 0} onClick={onAdd} data-add>
          Homework
        </Button>
      </AddRow>
      {subjects.length === 0 ? (
        <EmptyState icon="book" title="Add a subject first" body="Homework is grouped by subject." />
      ) : homework.length === 0 ? (
        <EmptyState
          icon="check"
          title="No homework"
          body="Stay on top of assignments — add them as you receive them."
        />
      ) : (
        <Card>
          <ul class="divide-y divide-slate-100">
            {homework.map((item) => {
              const subject = allSubjects.find((s) => s.id === item.subjectId);
              const overdue = isHomeworkOverdue(item, today);
              return (
                <li key={item.id} class="group flex items-center gap-3 px-4 py-3" data-homework={item.id}>
                  <button
                    type="button"
                    role="checkbox"
                    aria-checked={item.done}
                    aria-label={item.title}
                    onClick={() => onToggle(item)}
                    class={cx(
                      "flex h-5 w-5 shrink-0 items-center justify-center rounded-md border-2 transition-colors",
                      "focus:outline-none focus-visible:ring-2 focus-visible:ring-brand-600",
                      item.done ? "border-brand-600 bg-brand-600 text-white" : "border-slate-300 bg-white",
                    )}
                  >
                    {item.done && <Icon name="check" size={14} />}
                  </button>
                  <div class="min-w-0 flex-1">
                    <p class={cx("truncate text-sm font-medium", item.done ? "text-slate-500 line-through" : "text-slate-800")}>
                      {item.title}
                    </p>
                    <p class="flex flex-wrap items-center gap-x-3 gap-y-0.5 text-xs text-slate-500">
                      {subject && (
                        <span class="inline-flex items-center gap-1.5">
                          <span class="h-2 w-2 rounded-full" style={{ backgroundColor: subject.color }} />
                          {subject.name}
                        </span>
                      )}
                      {(item.dueDate ?? "") !== "" && (
                        <span class={cx(overdue && "font-bold text-rose-600")} data-overdue={overdue || undefined}>
                          Due {formatDate(item.dueDate)}
                        </span>
                      )}
                    </p>
                  </div>
                  <RowActions target={item.title} onHover onEdit={() => onEdit(item)} onRemove={() => onRemove(item)} />
                </li>
              );
            })}
          </ul>
        </Card>
      )}
    </section>
  );
}

// --- Grades --------------------------------------------------------------------------------------

interface GradesTabProps {
  subjects: readonly Subject[];
  allSubjects: readonly Subject[];
  grades: readonly Grade[];
  onAdd: () => void;
  onEdit: (grade: Grade) => void;
  onRemove: (grade: Grade) => void;
}

export function GradesTab({ subjects, allSubjects, grades, onAdd, onEdit, onRemove }: GradesTabProps) {
  return (
    <section aria-label="Grades">
      <AddRow>
        <Button icon="plus" disabled={subjects.length === 0} onClick={onAdd} data-add>
          Grade
        </Button>
      </AddRow>
      {subjects.length === 0 ? (
        <EmptyState icon="book" title="Add a subject first" body="Grades are recorded per subject." />
      ) : grades.length === 0 ? (
        <EmptyState
          icon="cap"
          title="No grades yet"
          body="Record test scores or assignment grades to see progress over time."
        />
      ) : (
        <Card class="overflow-x-auto">
          <table class="w-full min-w-[32rem] text-sm">
            <thead>
              <tr class="border-b border-slate-100 text-left text-xs font-semibold uppercase tracking-wide text-slate-500">
                <th class="px-4 py-3">Date</th>
                <th class="px-4 py-3">Subject</th>
                <th class="px-4 py-3">Label</th>
                <th class="px-4 py-3 text-right">Score</th>
                <th class="w-24 px-2 py-3" />
              </tr>
            </thead>
            <tbody class="divide-y divide-slate-100">
              {grades.map((grade) => {
                const subject = allSubjects.find((s) => s.id === grade.subjectId);
                return (
                  <tr key={grade.id} class="group" data-grade={grade.id}>
                    <td class="whitespace-nowrap px-4 py-3 text-slate-600">{formatDate(grade.date)}</td>
                    <td class="px-4 py-3">
                      <span class="inline-flex items-center gap-2 text-slate-800">
                        <span
                          class="h-2 w-2 shrink-0 rounded-full"
                          style={{ backgroundColor: subject?.color ?? missingSubjectColor }}
                        />
                        {subject?.name ?? "—"}
                      </span>
                    </td>
                    <td class="px-4 py-3 text-slate-800">{(grade.label ?? "") !== "" ? grade.label : "—"}</td>
                    <td class="whitespace-nowrap px-4 py-3 text-right font-medium text-slate-900">
                      {grade.score} / {grade.max}{" "}
                      <span class="font-normal text-slate-500">({gradePercent(grade)}%)</span>
                    </td>
                    <td class="px-2 py-1.5">
                      <div class="flex justify-end">
                        <RowActions target={grade.label} onHover onEdit={() => onEdit(grade)} onRemove={() => onRemove(grade)} />
                      </div>
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </Card>
      )}
    </section>
  );
}

// --- Reading -------------------------------------------------------------------------------------

interface ReadingTabProps {
  books: readonly Book[];
  onAdd: () => void;
  onEdit: (book: Book) => void;
  onRemove: (book: Book) => void;
}

export function ReadingTab({ books, onAdd, onEdit, onRemove }: ReadingTabProps) {
  return (
    <section aria-label="Reading">
      <AddRow>
        <Button icon="plus" onClick={onAdd} data-add>
          Book
        </Button>
      </AddRow>
      {books.length === 0 ? (
        <EmptyState
          icon="book"
          title="No books yet"
          body="Track what your kid is reading and how far they've gotten."
        />
      ) : (
        <ul class={cardGrid}>
          {books.map((book) => (
            <li key={book.id} data-book={book.id}>
              <Card class="flex items-start gap-3 p-4">
                <span class="flex h-10 w-10 shrink-0 items-center justify-center rounded-xl bg-amber-100 text-amber-700">
                  <Icon name="book" />
                </span>
                <div class="min-w-0 flex-1">
                  <p class="truncate font-semibold text-slate-900" title={book.title}>
                    {book.title}
                  </p>
                  <p class="truncate text-xs text-slate-500">
                    {(book.author ?? "") !== "" ? book.author : "Unknown"} • {book.status}
                  </p>
                  {book.status === "reading" && (
                    <div class="mt-2">
                      <div class="h-1.5 overflow-hidden rounded-full bg-amber-100">
                        <div class="h-full rounded-full bg-amber-500" style={{ width: `${clampPercent(book.progress)}%` }} />
                      </div>
                      <p class="mt-1 text-xs text-slate-500">{book.progress}% read</p>
                    </div>
                  )}
                </div>
                <RowActions target={book.title} onEdit={() => onEdit(book)} onRemove={() => onRemove(book)} />
              </Card>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function clampPercent(value: unknown): number {
  const n = typeof value === "number" && Number.isFinite(value) ? value : 0;
  return Math.min(100, Math.max(0, n));
}
