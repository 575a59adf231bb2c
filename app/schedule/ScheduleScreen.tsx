import { memberById, ownerName } from "../family/members";
import { todayWeekday, weekdays } from "../state/dates";
import { formatTime } from "../state/format";
import type { ScreenProps } from "../state/holder";
import { newId } from "../state/ids";
import type { Activity, Member, WeekdayId } from "../state/types";
import { ActivityEditor } from "./ActivityEditor";
import { groupWeek, newActivity, removeActivity, saveActivity, timeAndPlace } from "./schedule";
import { memo } from "../kit/memo";
import { useRef } from "preact/hooks";
import {
  Button,
  Card,
  EmptyState,
  IconButton,
  MemberAvatar,
  PageHeader,
  cx,
  nearestRowControl,
  useAfterFirstPaint,
  useEditorState,
  useFocusWhenLost,
  useStableCallback,
} from "../kit";

/** The family's weekly activities, a card per weekday. */
export function ScheduleScreen({ state, update }: ScreenProps) {
  const editors = useEditorState<{ activity: Activity }>();
  const { members, activities } = state;
  const page = useRef<HTMLDivElement>(null);
  const focusWhenLost = useFocusWhenLost();
  // The header's add button: where focus goes when no activity is left to take it.
  const addButton = () => page.current?.querySelector<HTMLElement>("[data-add]");
  const remove = useStableCallback((activity: Activity) => {
    // Rows in the order of the week, as they are drawn.
    const rows = Array.from(page.current?.querySelectorAll<HTMLElement>("[data-activity]") ?? []);
    const index = rows.findIndex((row) => row.dataset.activity === activity.id);
    update(removeActivity(activity.id));
    focusWhenLost(() => nearestRowControl(page.current, "[data-activity]", index) ?? addButton());
  });
  const edit = useStableCallback((activity: Activity) => editors.edit("activity", activity));

  const add = () => editors.edit("activity", newActivity(newId(), members));
  const save = (activity: Activity) => {
    update(saveActivity(activity));
    editors.close();
    // The first activity's dialog was opened from the empty state, which is gone now.
    focusWhenLost(addButton);
  };

  return (
    <div ref={page}>
      <PageHeader
        icon="calendar"
        title="Activities"
        subtitle="Weekly schedule for the whole family."
        action={
          <Button icon="plus" disabled={members.length === 0} onClick={add} data-add>
            Add activity
          </Button>
        }
      />
      {members.length === 0 ? (
        <EmptyState
          icon="users"
          title="Add a family member first"
          body="Activities are assigned to a person — add at least one member, then come back."
        />
      ) : activities.length === 0 ? (
        <EmptyState
          icon="calendar"
          title="No activities yet"
          body={`Try adding "Taekwondo for Kid 1, Saturday 8am" or "Swimming, Sunday 2pm".`}
          action={
            <Button icon="plus" onClick={add}>
              Add activity
            </Button>
          }
        />
      ) : (
        <Week activities={activities} members={members} today={todayWeekday()} onEdit={edit} onRemove={remove} />
      )}
      <ActivityEditor
        open={editors.open !== null}
        activity={editors.recordOf("activity")}
        members={members}
        onClose={editors.close}
        onSave={save}
      />
    </div>
  );
}

interface WeekProps {
  activities: readonly Activity[];
  members: readonly Member[];
  /** The weekday of today, outlined. */
  today: WeekdayId;
  onEdit: (activity: Activity) => void;
  onRemove: (activity: Activity) => void;
}

// The week and its rows are drawn again only when what they show changes: a Save draws the one
// row it changed, and nothing else in the document redraws the week.
const Week = memo(function Week({ activities, members, today, onEdit, onRemove }: WeekProps) {
  const week = groupWeek(activities);
  // The rows' buttons show only while the pointer or focus is on their row: they come right after
  // the week's first painting, into the room their row keeps for them, so that a switch to the
  // week draws only the rows' texts in its first frame.
  const actionsShown = useAfterFirstPaint();
  return (
    <div class="grid gap-3 md:grid-cols-2 xl:grid-cols-7">
      {weekdays.map(({ id, label }) => (
        // Each day is a stacking context of its own (`isolate`, which changes nothing on screen):
        // finding what is under the pointer, as chromium does in the frame after a dialog closes
        // over the week, then looks into one day's rows instead of every row of the week.
        <Card
          key={id}
          class={cx("isolate min-w-0 p-3 xl:p-2.5", id === today && "ring-2 ring-brand-500")}
          data-day={id}
        >
          <h2 class="mb-2 flex items-center gap-2 text-sm font-semibold text-slate-900">
            {label}
            {id === today && (
              <span class="rounded-full bg-brand-50 px-2 py-0.5 text-[10px] font-semibold text-brand-700">
                Today
              </span>
            )}
          </h2>
          {week[id].length === 0 ? (
            <p class="text-sm text-slate-500">—</p>
          ) : (
            <ul class="space-y-2">
              {week[id].map((activity) => (
                <ActivityItem
                  key={activity.id}
                  activity={activity}
                  member={memberById(members, activity.memberId)}
                  ownerName={ownerName(members, activity.memberId)}
                  actionsShown={actionsShown}
                  onEdit={onEdit}
                  onRemove={onRemove}
                />
              ))}
            </ul>
          )}
        </Card>
      ))}
    </div>
  );
});

interface ActivityItemProps {
  activity: Activity;
  member: Member | undefined;
  ownerName: string;
  /** Whether the Edit and Remove buttons are drawn yet (the row keeps their room from the start). */
  actionsShown: boolean;
  onEdit: (activity: Activity) => void;
  onRemove: (activity: Activity) => void;
}

const ActivityItem = memo(function ActivityItem({
  activity,
  member,
  ownerName,
  actionsShown,
  onEdit,
  onRemove,
}: ActivityItemProps) {
  const when = timeAndPlace(formatTime(activity.time), activity.location);
  return (
    // The avatar beside the texts, one line each, and room on the right for the two compact buttons
    // and the gap before them. Seven columns leave little room across: there the avatar stands above
    // the texts, all in plain block flow. When a row comes or goes above it, the row moves without
    // being painted again (`moves-without-repaint`).
    <li
      class="moves-without-repaint group relative grid grid-cols-[2rem_minmax(0,1fr)] items-start gap-x-2 rounded-xl bg-slate-50 p-2 pr-[74px] xl:block xl:pr-2"
      data-activity={activity.id}
    >
      <MemberAvatar member={member} size={8} class="row-span-3 xl:mb-1 xl:flex" />
      <p class="truncate text-sm font-medium text-slate-800" title={activity.title}>
        {activity.title}
      </p>
      {/* Narrow seven-column cards wrap the time and place rather than hide the place. */}
      {when !== "" && <p class="text-xs wrap-break-word text-slate-500">{when}</p>}
      <p class="truncate text-xs text-slate-500">{ownerName}</p>
      {/* The buttons stand in the room the row keeps beside the texts, or, in the seven narrow
          columns, in the avatar's row: shown on hover, they never cover what the row says. */}
      {actionsShown && (
        <div class="row-actions absolute top-2 right-2 flex gap-0.5 opacity-0 transition-opacity group-focus-within:opacity-100 group-hover:opacity-100 pointer-coarse:opacity-100 xl:top-1 xl:right-1">
          <IconButton
            label="Edit"
            target={activity.title}
            icon="pencil"
            size="compact"
            onClick={() => onEdit(activity)}
          />
          <IconButton
            label="Remove"
            target={activity.title}
            icon="trash"
            tone="danger"
            size="compact"
            onClick={() => onRemove(activity)}
          />
        </div>
      )}
    </li>
  );
});
