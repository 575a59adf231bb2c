import { useRef } from "preact/hooks";
import { membersById } from "../family/members";
import { Button, Card, EmptyState, MemberAvatar, PageHeader, ShowMore, cx, useEditorState, useRowFocus, useShownCount } from "../kit";
import type { ScreenProps } from "../kit/section";
import { localDateKey } from "../state/dates";
import { newId } from "../state/ids";
import type { Chore, ChoreLogEntry, Member } from "../state/types";
import { ChoreEditor } from "./ChoreEditor";
import {
  choreSummary,
  formatPoints,
  isDoneToday,
  leaderboard,
  newChore,
  removeChore,
  saveChore,
  todaysChores,
  toggleChore,
} from "./chores";
import { BlockHeading, EditButton, HoverActions, RemoveButton, TickButton } from "./RowParts";
import { shownText } from "./text";

/** Chores for today by member, the leaderboard of points and streaks, and every chore. */
export function ChoresScreen({ state, update }: ScreenProps) {
  const editors = useEditorState<{ chore: Chore }>();
  const { members, chores, choreLog } = state;
  // Today as the screen is drawn; no timer redraws it at midnight.
  const today = localDateKey(new Date());
  const page = useRef<HTMLDivElement>(null);
  // Every chore has a row in the list of all chores, wherever it was removed from.
  const focus = useRowFocus(page, "chore");
  const memberOf = membersById(members);

  const add = () => editors.edit("chore", newChore(newId(), members));
  const save = (chore: Chore) => {
    update(saveChore(chore));
    editors.close();
    focus.saved();
  };
  // The day of the click, not of the drawing: a tick after midnight counts for the new day.
  const toggle = (chore: Chore) => update(toggleChore(chore.id, localDateKey(new Date()), newId()));
  const remove = (chore: Chore) => {
    focus.removing(chore.id);
    update(removeChore(chore.id));
  };
  const edit = (chore: Chore) => editors.edit("chore", chore);

  return (
    <div ref={page}>
      <PageHeader
        icon="check"
        title="Chores"
        subtitle="Assign daily and weekly chores. Earn points. Build streaks."
        action={
          <Button icon="plus" disabled={members.length === 0} onClick={add} data-add>
            Add chore
          </Button>
        }
      />
      {members.length === 0 ? (
        <EmptyState
          icon="users"
          title="Add a family member first"
          body="Chores are assigned to a person. Add a member, then come back."
        />
      ) : (
        <>
          <Leaderboard members={members} log={choreLog} today={today} />
          <BlockHeading>Today</BlockHeading>
          <Today
            chores={chores}
            members={members}
            log={choreLog}
            today={today}
            onToggle={toggle}
            onEdit={edit}
            onRemove={remove}
          />
          <BlockHeading>All chores</BlockHeading>
          {chores.length === 0 ? (
            <EmptyState
              icon="check"
              title="No chores yet"
              body={`Try "Make the bed" daily or "Take out the trash" on weekends.`}
              action={
                <Button icon="plus" onClick={add}>
                  Add chore
                </Button>
              }
            />
          ) : (
            <Card class="divide-y divide-slate-100" aria-label="All chores">
              {chores.map((chore) => (
                <div key={chore.id} class="group flex items-center gap-3 px-4 py-3" data-chore={chore.id}>
                  <MemberAvatar member={memberOf(chore.assigneeId)} size={8} />
                  <div class="min-w-0 flex-1">
                    <p class="truncate text-sm font-medium text-slate-800">{shownText(chore.title)}</p>
                    <p class="text-xs text-slate-500">{choreSummary(chore)}</p>
                  </div>
                  <HoverActions>
                    <EditButton target={chore.title} onClick={() => edit(chore)} />
                    <RemoveButton target={chore.title} onClick={() => remove(chore)} />
                  </HoverActions>
                </div>
              ))}
            </Card>
          )}
        </>
      )}
      <ChoreEditor
        open={editors.open !== null}
        chore={editors.recordOf("chore")}
        members={members}
        onClose={editors.close}
        onSave={save}
      />
    </div>
  );
}

interface LeaderboardProps {
  members: readonly Member[];
  log: readonly ChoreLogEntry[];
  today: string;
}

function Leaderboard({ members, log, today }: LeaderboardProps) {
  const list = useShownCount(members.length);
  return (
    <Card class="p-5" aria-label="Family leaderboard">
      <h2 class="mb-3 font-semibold text-slate-900">Family leaderboard</h2>
      <ol class="grid grid-cols-2 gap-3 sm:grid-cols-3 lg:grid-cols-4">
        {leaderboard(members, log, today).slice(0, list.shown).map(({ member, points, streak }) => (
          <li
            key={member.id}
            class="flex min-w-0 flex-col items-center gap-1 rounded-xl bg-slate-50 p-3 text-center"
            data-leader={member.id}
          >
            <MemberAvatar member={member} size={12} />
            <p class="w-full truncate text-sm font-medium text-slate-800" title={shownText(member.name)}>
              {shownText(member.name)}
            </p>
            <p class="text-sm text-slate-600">
              <span class="font-bold text-slate-900">{formatPoints(points)}</span> pts
            </p>
            {streak > 0 && (
              <p class="text-xs font-semibold text-orange-600" data-streak>
                🔥 {streak}d
              </p>
            )}
          </li>
        ))}
      </ol>
      <ShowMore list={list} noun="members" />
    </Card>
  );
}

interface TodayProps {
  chores: readonly Chore[];
  members: readonly Member[];
  log: readonly ChoreLogEntry[];
  today: string;
  onToggle: (chore: Chore) => void;
  onEdit: (chore: Chore) => void;
  onRemove: (chore: Chore) => void;
}

function Today({ chores, members, log, today, onToggle, onEdit, onRemove }: TodayProps) {
  const { byMember, unassigned } = todaysChores(chores, members, log, today);
  const list = useShownCount(byMember.length);
  if (byMember.length === 0 && unassigned.length === 0) {
    return <EmptyState icon="check" title="Nothing on the chore list today" body="Add a chore or come back tomorrow." />;
  }
  return (
    <>
    <div class="grid gap-3 md:grid-cols-2">
      {byMember.slice(0, list.shown).map(({ member, chores: mine, done }) => (
        <Card key={member.id} class="p-4" data-today={member.id}>
          <div class="mb-2 flex items-center gap-2">
            <MemberAvatar member={member} size={8} />
            <h3 class="min-w-0 flex-1 truncate font-semibold text-slate-900" title={shownText(member.name)}>
              {shownText(member.name)}
            </h3>
            <span class="text-xs font-medium text-slate-500">
              {done} / {mine.length} done
            </span>
          </div>
          <ul class="space-y-1">
            {mine.map((chore) => {
              const ticked = isDoneToday(chore.id, log, today);
              const notes = shownText(chore.notes);
              return (
                <li key={chore.id} class="group flex items-center gap-3 rounded-xl px-2 py-2 hover:bg-slate-50">
                  <TickButton label="Toggle chore" target={chore.title} shape="square" ticked={ticked} onClick={() => onToggle(chore)} />
                  <div class="min-w-0 flex-1">
                    <p class={cx("truncate text-sm font-medium", ticked ? "text-slate-400 line-through" : "text-slate-800")}>
                      {shownText(chore.title)}
                    </p>
                    {notes !== "" && <p class="truncate text-xs text-slate-500">{notes}</p>}
                  </div>
                  <span class="text-xs font-semibold text-amber-600">+{formatPoints(chore.points)}</span>
                  <HoverActions>
                    <EditButton target={chore.title} onClick={() => onEdit(chore)} />
                    <RemoveButton target={chore.title} onClick={() => onRemove(chore)} />
                  </HoverActions>
                </li>
              );
            })}
          </ul>
        </Card>
      ))}
      {unassigned.length > 0 && (
        <Card class="p-4" data-today="unassigned">
          <h3 class="mb-2 font-semibold text-slate-900">Unassigned</h3>
          <ul class="space-y-1 text-sm text-slate-600">
            {unassigned.map((chore) => (
              <li key={chore.id} class="truncate px-2 py-1">
                {shownText(chore.title)}
              </li>
            ))}
          </ul>
        </Card>
      )}
    </div>
    <ShowMore list={list} noun="members" />
    </>
  );
}
