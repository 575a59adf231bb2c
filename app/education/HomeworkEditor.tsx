import type { Homework, Subject } from "../state/types";
import { canSaveHomework } from "./education";
import { SubjectSelect } from "./SubjectSelect";
import { EditorFooter, Field, Modal, StandardInput, EditorGate, useWorkingCopy } from "../kit";

export interface HomeworkEditorProps {
  open: boolean;
  /** The record the dialog opens on; a new one for Add. */
  homework: Homework | null | undefined;
  /** The child's subjects, in stored order. */
  subjects: readonly Subject[];
  onClose: () => void;
  onSave: (homework: Homework) => void;
}

/** The add and edit dialog of a homework, working on a copy of the homework it was opened on. */
export function HomeworkEditor(props: HomeworkEditorProps) {
  return (
    <EditorGate open={props.open} record={props.homework}>
      {(homework) => <HomeworkDialog {...props} homework={homework} />}
    </EditorGate>
  );
}

function HomeworkDialog({ homework, subjects, onClose, onSave }: HomeworkEditorProps & { homework: Homework }) {
  const { copy, edit } = useWorkingCopy(homework);
  return (
    <Modal
      open
      onClose={onClose}
      title={(homework.title ?? "") !== "" ? "Edit homework" : "New homework"}
      footer={<EditorFooter canSave={canSaveHomework(copy)} onCancel={onClose} onSave={() => onSave(copy)} />}
    >
      <Field label="Title">
        <StandardInput
          value={copy.title}
          placeholder="e.g. Chapter 5 problems"
          onInput={(e) => edit({ title: e.currentTarget.value })}
        />
      </Field>
      <div class="grid grid-cols-2 gap-3">
        <Field label="Subject">
          <SubjectSelect subjects={subjects} value={copy.subjectId} onChange={(subjectId) => edit({ subjectId })} />
        </Field>
        <Field label="Due date">
          <StandardInput
            type="date"
            value={copy.dueDate}
            onInput={(e) => edit({ dueDate: e.currentTarget.value })}
          />
        </Field>
      </div>
    </Modal>
  );
}
