import type { Member } from "../state/types";

/** Up to two initials of the name, upper case; "?" without a member. */
export function memberInitials(member: Pick<Member, "name"> | null | undefined): string {
  if (!member) return "?";
  // A damaged record may hold no name or something else; such a member shows no initials.
  const name = typeof member.name === "string" ? member.name : "";
  const firsts = name.split(" ").map((piece) => Array.from(piece)[0] ?? "");
  return Array.from(firsts.join("")).slice(0, 2).join("").toUpperCase();
}

export interface MemberAvatarProps {
  member?: Pick<Member, "name" | "color"> | null;
  /** Diameter in steps of 4 pixels; 9 (36 pixels) unless given. */
  size?: number;
  class?: string;
}

/** A round badge in the member's colour with their initials; the name is its tooltip. */
export function MemberAvatar({ member, size = 9, class: extra }: MemberAvatarProps) {
  const pixels = size * 4;
  return (
    <span
      class={`inline-flex shrink-0 select-none items-center justify-center rounded-full text-xs font-semibold text-white ${extra ?? ""}`}
      style={{ width: `${pixels}px`, height: `${pixels}px`, backgroundColor: member?.color || "#6366f1" }}
      title={member?.name}
    >
      {memberInitials(member)}
    </span>
  );
}
