import { useState } from "preact/hooks";
import { localDateKey } from "../state/dates";
import type { ScreenProps } from "../state/holder";
import { newId } from "../state/ids";
import type { Book, Grade, Homework, Member, Subject } from "../state/types";
import { BookEditor } from "./BookEditor";
import {
  educationTabs,
  kidBooks,
  kidGrades,
  kidHomework,
  kidSubjects,
  kidsOf,
  newBook,
  newGrade,
  newHomework,
  newSubject,
  removeBook,
  removeGrade,
  removeHomework,
  removeSubject,
  saveBook,
  saveGrade,
  saveHomework,
  saveSubject,
  shownKid,
  toggleHomework,
  type EducationTabId,
} from "./education";
import { GradeEditor } from "./GradeEditor";
import { HomeworkEditor } from "./HomeworkEditor";
import { SubjectEditor } from "./SubjectEditor";
import { GradesTab, HomeworkTab, ReadingTab, SubjectsTab } from "./tabs";
import { EmptyState, MemberAvatar, PageHeader, cx } from "../frame/kit";

/** The record an editor is open on; `serial` starts a fresh copy each time an editor opens. */
type Editing =
  | { kind: "subject"; record: Subject; serial: number }
  | { kind: "homework"; record: Homework; serial: number }
  | { kind: "grade"; record: Grade; serial: number }
  | { kind: "book"; record: Book; serial: number };

type EditorRecord = Editing extends infer E ? (E extends Editing ? Omit<E, "serial"> : never) : never;

/** Each child's subjects, homework, grades and reading, one child and one tab at a time. */
export function EducationScreen({ state, update }: ScreenProps) {
  const [chosenId, setChosenId] = useState<string | null>(null);
  const [tab, setTab] = useState<EducationTabId>("subjects");
  const [editing, setEditing] = useState<Editing | null>(null);

  const kids = kidsOf(state.members);
  const kid = shownKid(state.members, chosenId);

  if (!kid) {
    return (
      <div>
        <PageHeader icon="cap" title="Education" subtitle="Track kids' subjects, homework, grades and reading." />
        <EmptyState
          icon="users"
          title="No kids in the family yet"
          body={'Add a member with role "kid" to start tracking their education.'}
        />
      </div>
    );
  }

  const { education } = state;
  const subjects = kidSubjects(education, kid.id);
  const open = (next: EditorRecord) => setEditing({ ...next, serial: (editing?.serial ?? 0) + 1 } as Editing);
  const close = () => setEditing(null);
  const saveWith = <T,>(save: (record: T) => Parameters<typeof update>[0]) => (record: T) => {
    update(save(record));
    close();
  };
  const today = localDateKey(new Date());

  return (
    <div>
      <PageHeader icon="cap" title="Education" subtitle={`Tracking ${kid.name}`} />
      <KidChips kids={kids} chosen={kid} onChoose={(member) => setChosenId(member.id)} />
      <div role="tablist" aria-label="Education" class="mb-4 flex gap-1 overflow-x-auto border-b border-slate-200">
        {educationTabs.map(({ id, label }) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            onClick={() => setTab(id)}
            class={cx(
              "-mb-px whitespace-nowrap border-b-2 px-3 py-2 text-sm font-medium transition-colors",
              "focus:outline-none focus-visible:ring-2 focus-visible:ring-brand-400",
              tab === id
                ? "border-brand-600 text-brand-700"
                : "border-transparent text-slate-500 hover:text-slate-800",
            )}
          >
            {label}
          </button>
        ))}
      </div>
      <div role="tabpanel" data-tab={tab}>
        {tab === "subjects" && (
          <SubjectsTab
            subjects={subjects}
            homework={kidHomework(education, kid.id)}
            grades={kidGrades(education, kid.id)}
            onAdd={() => open({ kind: "subject", record: newSubject(newId(), kid.id) })}
            onEdit={(record) => open({ kind: "subject", record })}
            onRemove={(subject) => update(removeSubject(subject.id))}
          />
        )}
        {tab === "homework" && (
          <HomeworkTab
            subjects={subjects}
            allSubjects={education.subjects}
            homework={kidHomework(education, kid.id)}
            today={today}
            onAdd={() => open({ kind: "homework", record: newHomework(newId(), kid.id, subjects) })}
            onToggle={(item) => update(toggleHomework(item.id))}
            onEdit={(record) => open({ kind: "homework", record })}
            onRemove={(item) => update(removeHomework(item.id))}
          />
        )}
        {tab === "grades" && (
          <GradesTab
            subjects={subjects}
            allSubjects={education.subjects}
            grades={kidGrades(education, kid.id)}
            onAdd={() => open({ kind: "grade", record: newGrade(newId(), kid.id, subjects, today) })}
            onEdit={(record) => open({ kind: "grade", record })}
            onRemove={(grade) => update(removeGrade(grade.id))}
          />
        )}
        {tab === "reading" && (
          <ReadingTab
            books={kidBooks(education, kid.id)}
            onAdd={() => open({ kind: "book", record: newBook(newId(), kid.id) })}
            onEdit={(record) => open({ kind: "book", record })}
            onRemove={(book) => update(removeBook(book.id))}
          />
        )}
      </div>

      {editing?.kind === "subject" && (
        <SubjectEditor key={editing.serial} subject={editing.record} onClose={close} onSave={saveWith(saveSubject)} />
      )}
      {editing?.kind === "homework" && (
        <HomeworkEditor
          key={editing.serial}
          homework={editing.record}
          subjects={subjects}
          onClose={close}
          onSave={saveWith(saveHomework)}
        />
      )}
      {editing?.kind === "grade" && (
        <GradeEditor
          key={editing.serial}
          grade={editing.record}
          subjects={subjects}
          onClose={close}
          onSave={saveWith(saveGrade)}
        />
      )}
      {editing?.kind === "book" && (
        <BookEditor key={editing.serial} book={editing.record} onClose={close} onSave={saveWith(saveBook)} />
      )}
    </div>
  );
}

interface KidChipsProps {
  kids: readonly Member[];
  chosen: Member;
  onChoose: (kid: Member) => void;
}

function KidChips({ kids, chosen, onChoose }: KidChipsProps) {
  return (
    <div class="mb-4 flex flex-wrap gap-2" role="group" aria-label="Kids">
      {kids.map((kid) => (
        <button
          key={kid.id}
          type="button"
          aria-pressed={kid.id === chosen.id}
          onClick={() => onChoose(kid)}
          class={cx(
            "inline-flex items-center gap-2 rounded-full py-1 pl-1 pr-3 text-sm font-medium transition-colors",
            "focus:outline-none focus-visible:ring-2 focus-visible:ring-brand-400 focus-visible:ring-offset-1",
            kid.id === chosen.id
              ? "bg-brand-600 text-white shadow-soft"
              : "border border-slate-200 bg-white text-slate-700 hover:bg-slate-50",
          )}
        >
          <MemberAvatar member={kid} size={6} />
          <span>
            {kid.name}
            {(kid.age ?? "") !== "" && ` • ${kid.age}`}
          </span>
        </button>
      ))}
    </div>
  );
}
