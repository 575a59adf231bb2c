import { weekdays } from "../state/dates";
import type { Activity, Member, WeekdayId } from "../state/types";
import { canSaveActivity, isWeekdayId } from "./schedule";
import {
  EditorFooter,
  EditorGate,
  Field,
  Modal,
  StandardInput,
  StandardSelect,
  StandardTextArea,
  useWorkingCopy,
} from "../kit";

export interface ActivityEditorProps {
  open: boolean;
  activity: Activity | null | undefined;
  members: readonly Member[];
  onClose: () => void;
  onSave: (activity: Activity) => void;
}

/** The add and edit dialog of an activity, working on a copy refilled each time it opens. */
export function ActivityEditor(props: ActivityEditorProps) {
  return (
    <EditorGate open={props.open} record={props.activity}>
      {(activity) => <ActivityDialog {...props} activity={activity} />}
    </EditorGate>
  );
}

/** A record without a readable day starts on Monday in the dialog. */
const withValidDay = (activity: Activity): Activity => ({
  ...activity,
  day: isWeekdayId(activity.day) ? activity.day : "mon",
});

function ActivityDialog({
  activity,
  members,
  onClose,
  onSave,
}: ActivityEditorProps & { activity: Activity }) {
  const { copy, edit } = useWorkingCopy(activity, withValidDay);

  const footer = (
    <EditorFooter canSave={canSaveActivity(copy)} onCancel={onClose} onSave={() => onSave(copy)} />
  );

  return (
    <Modal
      open
      onClose={onClose}
      title={activity.title !== "" ? "Edit activity" : "Add activity"}
      footer={footer}
    >
      <Field label="Title">
        <StandardInput
          type="text"
          value={copy.title}
          placeholder="e.g. Taekwondo class"
          onInput={(e) => edit({ title: e.currentTarget.value })}
        />
      </Field>
      <Field label="For">
        <StandardSelect value={copy.memberId} onChange={(e) => edit({ memberId: e.currentTarget.value })}>
          {members.map((member) => (
            <option key={member.id} value={member.id}>
              {member.name}
            </option>
          ))}
        </StandardSelect>
      </Field>
      <div class="grid grid-cols-2 gap-3">
        <Field label="Day">
          <StandardSelect
            value={copy.day}
            onChange={(e) => edit({ day: e.currentTarget.value as WeekdayId })}
          >
            {weekdays.map(({ id, label }) => (
              <option key={id} value={id}>
                {label}
              </option>
            ))}
          </StandardSelect>
        </Field>
        <Field label="Time">
          <StandardInput
            type="time"
            value={copy.time}
            onInput={(e) => edit({ time: e.currentTarget.value })}
          />
        </Field>
      </div>
      <Field label="Location (optional)">
        <StandardInput
          type="text"
          value={copy.location}
          placeholder="Studio / pool / home"
          onInput={(e) => edit({ location: e.currentTarget.value })}
        />
      </Field>
      <Field label="Notes (optional)">
        <StandardTextArea
          rows={2}
          value={copy.notes}
          onInput={(e) => edit({ notes: e.currentTarget.value })}
        />
      </Field>
    </Modal>
  );
}
