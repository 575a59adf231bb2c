import type { Subject } from "../state/types";
import { StandardSelect } from "../kit";

export interface SubjectSelectProps {
  subjects: readonly Subject[];
  value: string;
  onChange: (subjectId: string) => void;
}

/**
 * The child's subjects by name, without an empty choice. A subject id that names no subject (it was
 * deleted) shows the first subject, while the record keeps the old id until another is picked.
 */
export function SubjectSelect({ subjects, value, onChange }: SubjectSelectProps) {
  const shown = subjects.some((subject) => subject.id === value) ? value : (subjects[0]?.id ?? "");
  return (
    <StandardSelect value={shown} onChange={(e) => onChange(e.currentTarget.value)}>
      {subjects.map((subject) => (
        <option key={subject.id} value={subject.id}>
          {subject.name}
        </option>
      ))}
    </StandardSelect>
  );
}
