import type { HouseholdRef } from "../kit/section";
import type { ScreenProps } from "../state/holder";
import { newId } from "../state/ids";
import type { Member } from "../state/types";
import { MemberEditor } from "./MemberEditor";
import { newMember, removeMember, removeMemberQuestion, roleLine, saveMember } from "./members";
import { useRef } from "preact/hooks";
import {
  Button,
  Card,
  EmptyState,
  IconButton,
  MemberAvatar,
  PageHeader,
  ShowMore,
  nearestRowControl,
  useEditorState,
  useFocusWhenLost,
  useShownCount,
} from "../kit";

export interface MembersPageProps extends ScreenProps {
  household?: HouseholdRef | null;
}

/** The family's members: a card per member, with the add and edit dialog. */
export function MembersPage({ state, update, household }: MembersPageProps) {
  const editors = useEditorState<{ member: Member }>();
  const members = state.members;
  const list = useShownCount(members.length);
  const page = useRef<HTMLDivElement>(null);
  const focusWhenLost = useFocusWhenLost();
  // The header's add button: where focus goes when no row is left to take it.
  const addButton = () => page.current?.querySelector<HTMLElement>("[data-add]");

  const add = () => editors.edit("member", newMember(newId(), members));
  const remove = (member: Member) => {
    if (!window.confirm(removeMemberQuestion)) return;
    const index = members.indexOf(member);
    update(removeMember(member.id));
    focusWhenLost(() => nearestRowControl(page.current, "[data-member]", index) ?? addButton());
  };
  const save = (member: Member) => {
    update(saveMember(member));
    editors.close();
    // The first member's dialog was opened from the empty state, which is gone now.
    focusWhenLost(addButton);
  };

  return (
    <div ref={page}>
      <PageHeader
        icon="users"
        title="Members"
        subtitle="Add the people in your household. They show up across activities, goals and reminders."
        action={
          <Button icon="plus" onClick={add} data-add>
            Add member
          </Button>
        }
      />
      {members.length === 0 ? (
        <EmptyState
          icon="users"
          title="No members yet"
          body="Start by adding parents and kids. Each member gets their own color and shows up in every other section."
          action={
            <Button icon="plus" onClick={add}>
              Add the first member
            </Button>
          }
        />
      ) : (
        <>
        <ul class="grid gap-3 sm:grid-cols-2 lg:grid-cols-3" aria-label="Members">
          {members.slice(0, list.shown).map((member) => (
            <li key={member.id} class="min-w-0" data-member={member.id}>
              <MemberCard member={member} onEdit={() => editors.edit("member", member)} onRemove={() => remove(member)} />
            </li>
          ))}
        </ul>
        <ShowMore list={list} noun="members" />
        </>
      )}
      <MemberEditor
        open={editors.open !== null}
        member={editors.recordOf("member")}
        household={household}
        onClose={editors.close}
        onSave={save}
      />
    </div>
  );
}

function MemberCard({
  member,
  onEdit,
  onRemove,
}: {
  member: Member;
  onEdit: () => void;
  onRemove: () => void;
}) {
  return (
    <Card class="flex items-center gap-3 p-4">
      <MemberAvatar member={member} size={12} />
      <div class="min-w-0 flex-1">
        <p class="break-words font-semibold text-slate-900" title={member.name}>
          {member.name}
        </p>
        <p class="truncate text-xs text-slate-500">{roleLine(member)}</p>
      </div>
      <IconButton label="Edit" target={member.name} icon="pencil" onClick={onEdit} />
      <IconButton label="Remove" target={member.name} icon="trash" tone="danger" onClick={onRemove} />
    </Card>
  );
}
