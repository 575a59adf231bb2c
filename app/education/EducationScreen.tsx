import { useRef, useState } from "preact/hooks";
import { localDateKey } from "../state/dates";
import type { Change, ScreenProps } from "../state/holder";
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
import { EmptyState, MemberAvatar, PageHeader, ShowMore, Tabs, cx, useEditorState, useRowFocus, useShownCount } from "../kit";

/** The screen's four editors and the record each edits. */
interface Editors {
  subject: Subject;
  homework: Homework;
  grade: Grade;
  book: Book;
}

/** The attribute that marks a tab's rows, for focus after a removal. */
const rowKeys: Record<EducationTabId, string> = {
  subjects: "subject",
  homework: "homework",
  grades: "grade",
  reading: "book",
};

/** Each child's subjects, homework, grades and reading, one child and one tab at a time. */
export function EducationScreen({ state, update }: ScreenProps) {
  const [chosenId, setChosenId] = useState<string | null>(null);
  const [tab, setTab] = useState<EducationTabId>("subjects");
  const editors = useEditorState<Editors>();
  const page = useRef<HTMLDivElement>(null);
  const focus = useRowFocus(page, rowKeys[tab]);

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
  const close = editors.close;
  const saveWith = <T,>(save: (record: T) => Change) => (record: T) => {
    update(save(record));
    close();
    focus.saved();
  };
  const removeWith = <T extends { id: string }>(remove: (id: string) => Change) => (record: T) => {
    focus.removing(record.id);
    update(remove(record.id));
  };
  const today = localDateKey(new Date());

  return (
    <div ref={page}>
      <PageHeader icon="cap" title="Education" subtitle={`Tracking ${kid.name}`} />
      <KidChips kids={kids} chosen={kid} onChoose={(member) => setChosenId(member.id)} />
      <Tabs label="Education" tabs={educationTabs} selected={tab} onSelect={setTab} class="mb-4">
        <div data-tab={tab}>
        {tab === "subjects" && (
          <SubjectsTab
            subjects={subjects}
            homework={kidHomework(education, kid.id)}
            grades={kidGrades(education, kid.id)}
            onAdd={() => editors.edit("subject", newSubject(newId(), kid.id))}
            onEdit={(record) => editors.edit("subject", record)}
            onRemove={removeWith(removeSubject)}
          />
        )}
        {tab === "homework" && (
          <HomeworkTab
            subjects={subjects}
            allSubjects={education.subjects}
            homework={kidHomework(education, kid.id)}
            today={today}
            onAdd={() => editors.edit("homework", newHomework(newId(), kid.id, subjects))}
            onToggle={(item) => update(toggleHomework(item.id))}
            onEdit={(record) => editors.edit("homework", record)}
            onRemove={removeWith(removeHomework)}
          />
        )}
        {tab === "grades" && (
          <GradesTab
            subjects={subjects}
            allSubjects={education.subjects}
            grades={kidGrades(education, kid.id)}
            onAdd={() => editors.edit("grade", newGrade(newId(), kid.id, subjects, today))}
            onEdit={(record) => editors.edit("grade", record)}
            onRemove={removeWith(removeGrade)}
          />
        )}
        {tab === "reading" && (
          <ReadingTab
            books={kidBooks(education, kid.id)}
            onAdd={() => editors.edit("book", newBook(newId(), kid.id))}
            onEdit={(record) => editors.edit("book", record)}
            onRemove={removeWith(removeBook)}
          />
        )}
        </div>
      </Tabs>

      <SubjectEditor
        open={editors.open?.editor === "subject"}
        subject={editors.recordOf("subject")}
        onClose={close}
        onSave={saveWith(saveSubject)}
      />
      <HomeworkEditor
        open={editors.open?.editor === "homework"}
        homework={editors.recordOf("homework")}
        subjects={subjects}
        onClose={close}
        onSave={saveWith(saveHomework)}
      />
      <GradeEditor
        open={editors.open?.editor === "grade"}
        grade={editors.recordOf("grade")}
        subjects={subjects}
        onClose={close}
        onSave={saveWith(saveGrade)}
      />
      <BookEditor
        open={editors.open?.editor === "book"}
        book={editors.recordOf("book")}
        onClose={close}
        onSave={saveWith(saveBook)}
      />
    </div>
  );
}

interface KidChipsProps {
  kids: readonly Member[];
  chosen: Member;
  onChoose: (kid: Member) => void;
}

function KidChips({ kids, chosen, onChoose }: KidChipsProps) {
  const list = useShownCount(kids.length);
  const shown = kids.slice(0, list.shown);
  // The chosen kid's chip stays in view also when the kid is further down the list.
  if (!shown.includes(chosen)) shown.push(chosen);
  return (
    <div class="mb-4">
    <div class="flex flex-wrap gap-2" role="group" aria-label="Kids">
      {shown.map((kid) => (
        <button
          key={kid.id}
          type="button"
          aria-pressed={kid.id === chosen.id}
          onClick={() => onChoose(kid)}
          class={cx(
            "inline-flex items-center gap-2 rounded-full py-1 pl-1 pr-3 text-sm font-medium transition-colors",
            "focus:outline-none focus-visible:ring-2 focus-visible:ring-brand-600 focus-visible:ring-offset-1",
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
    <ShowMore list={list} noun="kids" />
    </div>
  );
}
