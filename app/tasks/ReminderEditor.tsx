import { useState } from "preact/hooks";
import type { Member, Reminder, ReminderRepeat } from "../state/types";
import {
  EditorFooter,
  EditorGate,
  Field,
  Modal,
  StandardInput,
  StandardSelect,
  useWorkingCopy,
} from "../kit";
import { canSaveReminder, fromLocalInput, repeatChoices, toLocalInput } from "./reminders";
import { shownText } from "./text";

export interface ReminderEditorProps {
  open: boolean;
  reminder: Reminder | null | undefined;
  members: readonly Member[];
  onClose: () => void;
  onSave: (reminder: Reminder) => void;
}

/** The add and edit dialog of a reminder, working on a copy refilled each time it opens. */
export function ReminderEditor(props: ReminderEditorProps) {
  return (
    <EditorGate open={props.open} record={props.reminder}>
      {(reminder) => <ReminderDialog {...props} reminder={reminder} />}
    </EditorGate>
  );
}

const isRepeat = (value: unknown): value is ReminderRepeat => repeatChoices.some(({ id }) => id === value);

/** The texts of a damaged record as texts, and "No repeat" for a repeat the list does not have. */
const readable = (reminder: Reminder): Reminder => ({
  ...reminder,
  title: shownText(reminder.title),
  memberId: shownText(reminder.memberId),
  repeat: isRepeat(reminder.repeat) ? reminder.repeat : "none",
});

function ReminderDialog({ reminder, members, onClose, onSave }: ReminderEditorProps & { reminder: Reminder }) {
  const { copy, edit } = useWorkingCopy(reminder, readable);
  // "When" as the input holds it: the local date and time of the stored moment, to the minute.
  const shownWhen = toLocalInput(shownText(reminder.datetime));
  const [when, setWhen] = useState(shownWhen);
  // Untouched, the stored moment stays exactly as it was (seconds and all).
  const moment = when === shownWhen && shownWhen !== "" ? reminder.datetime : fromLocalInput(when);
  const result: Reminder | null = moment ? { ...copy, datetime: moment } : null;

  const footer = (
    <EditorFooter
      canSave={result !== null && canSaveReminder(result)}
      onCancel={onClose}
      onSave={() => result && onSave(result)}
    />
  );

  return (
    <Modal
      open
      onClose={onClose}
      title={shownText(reminder.title) !== "" ? "Edit reminder" : "New reminder"}
      footer={footer}
    >
      <Field label="Title">
        <StandardInput
          type="text"
          value={copy.title}
          placeholder='e.g. "Pay water bill"'
          onInput={(e) => edit({ title: e.currentTarget.value })}
        />
      </Field>
      <Field label="For">
        <StandardSelect value={copy.memberId} onChange={(e) => edit({ memberId: e.currentTarget.value })}>
          {members.map((member) => (
            <option key={member.id} value={member.id}>
              {shownText(member.name)}
            </option>
          ))}
        </StandardSelect>
      </Field>
      <div class="grid gap-3 sm:grid-cols-2">
        <Field label="When">
          <StandardInput type="datetime-local" value={when} onInput={(e) => setWhen(e.currentTarget.value)} />
        </Field>
        <Field label="Repeat">
          <StandardSelect
            value={copy.repeat}
            onChange={(e) => edit({ repeat: e.currentTarget.value as ReminderRepeat })}
          >
            {repeatChoices.map(({ id, label }) => (
              <option key={id} value={id}>
                {label}
              </option>
            ))}
          </StandardSelect>
        </Field>
      </div>
    </Modal>
  );
}
