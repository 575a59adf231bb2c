import { categoryColors } from "../state/palettes";
import type { Subject } from "../state/types";
import { canSaveSubject } from "./education";
import { ColorSwatches, EditorFooter, EditorGate, Field, Modal, StandardInput, useWorkingCopy } from "../kit";

export interface SubjectEditorProps {
  open: boolean;
  /** The record the dialog opens on; a new one for Add. */
  subject: Subject | null | undefined;
  onClose: () => void;
  onSave: (subject: Subject) => void;
}

/** The add and edit dialog of a subject, working on a copy of the subject it was opened on. */
export function SubjectEditor(props: SubjectEditorProps) {
  return (
    <EditorGate open={props.open} record={props.subject}>
      {(subject) => <SubjectDialog {...props} subject={subject} />}
    </EditorGate>
  );
}

function SubjectDialog({ subject, onClose, onSave }: SubjectEditorProps & { subject: Subject }) {
  const { copy, edit } = useWorkingCopy(subject);
  return (
    <Modal
      open
      onClose={onClose}
      title={(subject.name ?? "") !== "" ? "Edit subject" : "New subject"}
      footer={<EditorFooter canSave={canSaveSubject(copy)} onCancel={onClose} onSave={() => onSave(copy)} />}
    >
      <Field label="Subject">
        <StandardInput
          value={copy.name}
          placeholder="Math, Reading, Science…"
          onInput={(e) => edit({ name: e.currentTarget.value })}
        />
      </Field>
      <Field label="Color">
        <ColorSwatches label="Color" colors={categoryColors} chosen={copy.color} onChoose={(color) => edit({ color })} />
      </Field>
    </Modal>
  );
}
