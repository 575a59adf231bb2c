import { useRef, useState } from "preact/hooks";
import { membersById } from "../family/members";
import {
  Button,
  Card,
  EmptyState,
  Icon,
  MemberAvatar,
  PageHeader,
  ShowMore,
  cx,
  useEditorState,
  useRowFocus,
  useShownCount,
} from "../kit";
import type { ScreenProps } from "../kit/section";
import { formatDateTime } from "../state/format";
import { newId } from "../state/ids";
import type { Member, Reminder } from "../state/types";
import { notificationPermission, notificationsAvailable, requestNotificationPermission } from "./notifications";
import { ReminderEditor } from "./ReminderEditor";
import {
  isOverdue,
  newReminder,
  recentlyDoneReminders,
  recordPermissionAnswer,
  repeatText,
  removeReminder,
  saveReminder,
  toggleReminderDone,
  upcomingReminders,
} from "./reminders";
import { BlockHeading, EditButton, HoverActions, RemoveButton, TickButton } from "./RowParts";
import { shownText } from "./text";

/** Dated notes for a family member, with a desktop notification when one is due. */
export function RemindersScreen({ state, update }: ScreenProps) {
  const editors = useEditorState<{ reminder: Reminder }>();
  const { members, reminders } = state;
  const memberOf = membersById(members);
  const now = Date.now();
  const page = useRef<HTMLDivElement>(null);
  const focus = useRowFocus(page, "reminder");
  const remove = (reminder: Reminder) => {
    focus.removing(reminder.id);
    update(removeReminder(reminder.id));
  };

  const add = () => editors.edit("reminder", newReminder(newId(), members, Date.now()));
  const save = (reminder: Reminder) => {
    update(saveReminder(reminder));
    editors.close();
    focus.saved();
  };
  const upcoming = upcomingReminders(reminders);
  // Years of open reminders: the soonest hundred first, the rest on request.
  const list = useShownCount(upcoming.length);
  const done = recentlyDoneReminders(reminders);

  return (
    <div ref={page}>
      <PageHeader
        icon="bell"
        title="Reminders"
        subtitle="Stay on top of important moments — assigned to a family member."
        action={
          <Button icon="plus" disabled={members.length === 0} onClick={add} data-add>
            Add reminder
          </Button>
        }
      />
      <PermissionBanner onAnswer={(granted) => update(recordPermissionAnswer(granted))} />
      {members.length === 0 ? (
        <EmptyState icon="users" title="Add a family member first" body="Reminders are assigned to a person." />
      ) : (
        <>
          <BlockHeading>Upcoming</BlockHeading>
          {upcoming.length === 0 ? (
            <EmptyState icon="bell" title="No upcoming reminders" body="Quiet so far. Add one when you need it." />
          ) : (
            <>
              <Card class="divide-y divide-slate-100">
                {upcoming.slice(0, list.shown).map((reminder) => (
                  <ReminderRow
                    key={reminder.id}
                    reminder={reminder}
                    member={memberOf(reminder.memberId)}
                    overdue={isOverdue(reminder, now)}
                    onToggle={() => update(toggleReminderDone(reminder.id))}
                    onEdit={() => editors.edit("reminder", reminder)}
                    onRemove={() => remove(reminder)}
                  />
                ))}
              </Card>
              <ShowMore list={list} noun="reminders" />
            </>
          )}
          {done.length > 0 && (
            <>
              <BlockHeading>Recently done</BlockHeading>
              <Card class="divide-y divide-slate-100">
                {done.map((reminder) => (
                  <ReminderRow
                    key={reminder.id}
                    reminder={reminder}
                    member={memberOf(reminder.memberId)}
                    onToggle={() => update(toggleReminderDone(reminder.id))}
                    onRemove={() => remove(reminder)}
                  />
                ))}
              </Card>
            </>
          )}
        </>
      )}
      <ReminderEditor
        open={editors.open !== null}
        reminder={editors.recordOf("reminder")}
        members={members}
        onClose={editors.close}
        onSave={save}
      />
    </div>
  );
}

/** Offers to allow notifications while the web view has not granted them. */
function PermissionBanner({ onAnswer }: { onAnswer: (granted: boolean) => void }) {
  const [permission, setPermission] = useState(notificationPermission);
  if (!notificationsAvailable() || permission === "granted") return null;
  const enable = () => {
    // Asked from the click itself, which is the gesture the web view requires.
    requestNotificationPermission().then(
      (answer) => {
        onAnswer(answer === "granted");
        setPermission(answer);
      },
      () => {
        // A failed request changes nothing.
      },
    );
  };
  return (
    <Card class="mb-4 flex flex-wrap items-center gap-3 border border-amber-200 bg-amber-50 p-4" role="status">
      <Icon name="bell" class="shrink-0 text-amber-600" />
      <p class="min-w-0 flex-1 text-sm text-amber-900">Allow browser notifications so reminders pop up when due.</p>
      <Button variant="neutral" onClick={enable}>
        Enable
      </Button>
    </Card>
  );
}

interface ReminderRowProps {
  reminder: Reminder;
  member: Member | undefined;
  /** Open rows only: whether the moment has passed. */
  overdue?: boolean;
  onToggle: () => void;
  /** Open rows only. */
  onEdit?: () => void;
  onRemove: () => void;
}

function ReminderRow({ reminder, member, overdue = false, onToggle, onEdit, onRemove }: ReminderRowProps) {
  const done = reminder.done === true;
  const title = shownText(reminder.title);
  return (
    <div class="group flex items-center gap-3 px-4 py-3" data-reminder={reminder.id}>
      <TickButton label={done ? "Mark not done" : "Mark done"} target={title} ticked={done} onClick={onToggle} />
      <MemberAvatar member={member} size={8} />
      <div class="min-w-0 flex-1">
        <p class={cx("truncate text-sm font-medium", done ? "text-slate-400 line-through" : "text-slate-800")} title={title}>
          {title}
        </p>
        <p class="text-xs text-slate-500">
          <span class={cx(overdue && "font-bold text-rose-600")}>{formatDateTime(shownText(reminder.datetime))}</span>
          {!done && repeatText(reminder)}
        </p>
      </div>
      <HoverActions>
        {onEdit && <EditButton target={reminder.title} onClick={onEdit} />}
        <RemoveButton target={reminder.title} onClick={onRemove} />
      </HoverActions>
    </div>
  );
}
