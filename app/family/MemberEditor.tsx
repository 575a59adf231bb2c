import { useEffect, useRef, useState } from "preact/hooks";
import type { HouseholdRef } from "../kit/section";
import { sendMemberInvite } from "../cloud/households";
import { memberColors } from "../state/palettes";
import type { Member } from "../state/types";
import { canSaveMember, editableMember, inviteErrorText, memberInvite, memberRoles } from "./members";
import { Button, ColorSwatches, EditorFooter, EditorGate, Field, LiveRegion, Modal, StandardInput, cx, useWorkingCopy } from "../kit";

export interface MemberEditorProps {
  open: boolean;
  member: Member | null | undefined;
  household?: HouseholdRef | null;
  onClose: () => void;
  onSave: (member: Member) => void;
  /** Sends the invitation; the household cloud's function unless a caller brings its own. */
  sendInvite?: typeof sendMemberInvite;
}

/**
 * The add and edit dialog of a member. It works on a copy that starts over each time the dialog
 * opens or is given another member, and forgets the invitation of the member before.
 */
export function MemberEditor(props: MemberEditorProps) {
  return (
    <EditorGate open={props.open} record={props.member}>
      {(member) => <MemberDialog {...props} member={member} />}
    </EditorGate>
  );
}

type InviteState = "idle" | "sending" | "sent" | "error";

const namePlaceholder = "e.g. Maya";
const emailPlaceholder = "maya@example.com";

function MemberDialog({
  member,
  household,
  onClose,
  onSave,
  sendInvite = sendMemberInvite,
}: MemberEditorProps & { member: Member }) {
  const { copy, edit } = useWorkingCopy(member, editableMember);
  const [invite, setInvite] = useState<InviteState>("idle");
  const [inviteError, setInviteError] = useState("");
  const [sentTo, setSentTo] = useState("");
  // Answers to an invitation sent before the address was edited, or after the dialog went away,
  // no longer describe what the dialog shows.
  const sendCount = useRef(0);
  useEffect(() => () => void (sendCount.current += 1), []);

  const email = copy.email ?? "";

  const send = async () => {
    if (!household || email === "") return;
    const mine = ++sendCount.current;
    setInvite("sending");
    setInviteError("");
    try {
      await sendInvite(memberInvite(copy, email, household));
      if (mine !== sendCount.current) return;
      setSentTo(email);
      setInvite("sent");
    } catch (error) {
      if (mine !== sendCount.current) return;
      setInviteError(inviteErrorText(error));
      setInvite("error");
    }
  };

  const title = member.name !== "" ? `Edit ${member.name}` : "Add member";
  const footer = (
    <EditorFooter canSave={canSaveMember(copy)} onCancel={onClose} onSave={() => onSave(copy)} />
  );

  return (
    <Modal open onClose={onClose} title={title} footer={footer}>
      <Field label="Name">
        <StandardInput
          type="text"
          value={copy.name}
          placeholder={namePlaceholder}
          onInput={(e) => edit({ name: e.currentTarget.value })}
        />
      </Field>
      <Field label="Role">
        <div class="grid grid-cols-3 gap-2" role="group" aria-label="Role">
          {memberRoles.map(({ id, label }) => (
            <button
              key={id}
              type="button"
              aria-pressed={copy.role === id}
              class={cx(
                "rounded-xl border px-3 py-2 text-sm font-medium transition-colors",
                copy.role === id
                  ? "border-brand-600 bg-brand-600 text-white"
                  : "border-slate-200 bg-white text-slate-600 hover:bg-slate-50",
              )}
              onClick={() => edit({ role: id })}
            >
              {label}
            </button>
          ))}
        </div>
      </Field>
      <div class="grid grid-cols-2 gap-3">
        <Field label="Age (optional)">
          <StandardInput
            type="number"
            min={0}
            value={copy.age}
            onInput={(e) => edit({ age: e.currentTarget.value })}
          />
        </Field>
        <Field label="Birthday (optional)" hint="Drives birthday cards on the calendar">
          <StandardInput
            type="date"
            value={copy.birthDate ?? ""}
            onInput={(e) => edit({ birthDate: e.currentTarget.value })}
          />
        </Field>
      </div>
      <Field label="Color">
        <ColorSwatches label="Color" colors={memberColors} chosen={copy.color} onChoose={(color) => edit({ color })} />
      </Field>
      {household && (
        <Field
          label="Email (optional)"
          hint="Send them an invite to join this household with their own login."
        >
          <div class="flex gap-2">
            <StandardInput
              type="email"
              value={email}
              placeholder={emailPlaceholder}
              onInput={(e) => {
                edit({ email: e.currentTarget.value });
                sendCount.current += 1;
                setInvite("idle");
              }}
            />
            <Button
              variant="ghost"
              class="shrink-0"
              disabled={email === "" || invite === "sending"}
              onClick={send}
            >
              {invite === "sending" ? "Sending..." : invite === "sent" ? "Sent!" : "Send invite"}
            </Button>
          </div>
          {invite === "sent" && <p class="mt-1 text-xs text-emerald-600">Invite sent to {sentTo}.</p>}
          {invite === "error" && <p class="mt-1 text-xs text-rose-600">{inviteError}</p>}
          {/* The answer comes while focus is still on the button: a screen reader hears it once. */}
          <LiveRegion>
            {invite === "sent" ? `Invite sent to ${sentTo}.` : invite === "error" ? inviteError : ""}
          </LiveRegion>
        </Field>
      )}
    </Modal>
  );
}
