import type { Grade, Subject } from "../state/types";
import { canSaveGrade, gradeFromDraft, type GradeDraft } from "./education";
import { SubjectSelect } from "./SubjectSelect";
import { EditorFooter, Field, Modal, StandardInput, EditorGate, useWorkingCopy } from "../kit";

export interface GradeEditorProps {
  open: boolean;
  /** The record the dialog opens on; a new one for Add. */
  grade: Grade | null | undefined;
  /** The child's subjects, in stored order. */
  subjects: readonly Subject[];
  onClose: () => void;
  onSave: (grade: Grade) => void;
}

/** A grade without a maximum starts from the 100 its box shows. */
const withMaximum = (grade: GradeDraft): GradeDraft => ({ ...grade, max: grade.max ?? 100 });

const boxText = (value: number | string | undefined) => (value === undefined ? "" : String(value));

/**
 * The add and edit dialog of a grade, working on a copy of the grade it was opened on. Score and
 * maximum stay as typed until saved.
 */
export function GradeEditor(props: GradeEditorProps) {
  return (
    <EditorGate open={props.open} record={props.grade}>
      {(grade) => <GradeDialog {...props} grade={grade} />}
    </EditorGate>
  );
}

function GradeDialog({ grade, subjects, onClose, onSave }: GradeEditorProps & { grade: Grade }) {
  const { copy, edit } = useWorkingCopy<GradeDraft>(grade, withMaximum);
  return (
    <Modal
      open
      onClose={onClose}
      title={(grade.label ?? "") !== "" ? "Edit grade" : "Record grade"}
      footer={
        <EditorFooter
          canSave={canSaveGrade(copy)}
          onCancel={onClose}
          onSave={() => onSave(gradeFromDraft(copy))}
        />
      }
    >
      <Field label="Subject">
        <SubjectSelect subjects={subjects} value={copy.subjectId} onChange={(subjectId) => edit({ subjectId })} />
      </Field>
      <Field label="Label">
        <StandardInput
          value={copy.label}
          placeholder={'e.g. "Test 1", "Quiz"'}
          onInput={(e) => edit({ label: e.currentTarget.value })}
        />
      </Field>
      {/* Score and maximum side by side; the date beside them where the dialog is wide enough. */}
      <div class="grid grid-cols-2 gap-3 sm:grid-cols-[1fr_1fr_minmax(9.5rem,1.4fr)]">
        <Field label="Score">
          <StandardInput
            type="number"
            min={0}
            value={boxText(copy.score)}
            onInput={(e) => edit({ score: e.currentTarget.value })}
          />
        </Field>
        <Field label="Out of">
          <StandardInput
            type="number"
            min={1}
            value={boxText(copy.max)}
            onInput={(e) => edit({ max: e.currentTarget.value })}
          />
        </Field>
        <div class="col-span-2 sm:col-span-1">
          <Field label="Date">
            <StandardInput type="date" value={copy.date} onInput={(e) => edit({ date: e.currentTarget.value })} />
          </Field>
        </div>
      </div>
    </Modal>
  );
}
