import type { Member } from "../state/types";
import { badgeShade, initialsInk } from "./contrast";
import { palette } from "./palette";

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

/** The badge's colour: the member's, or the brand colour for no member or an unreadable colour. */
function badgeColor(member: Pick<Member, "color"> | null | undefined): string {
  const color = member?.color;
  return typeof color === "string" && /^#[0-9a-f]{6}$/i.test(color) ? color : palette.brand[500];
}

// Finding the shade and the ink reads the colour's contrast up to fifty times; a family has a few
// colours and a screen draws a badge per row, so each colour's look is found once.
const looks = new Map<string, { backgroundColor: string; color: string }>();

function badgeLook(color: string): { backgroundColor: string; color: string } {
  let look = looks.get(color);
  if (!look) {
    // Bounded for a family of thousands of members, each in a colour of its own.
    if (looks.size >= 1000) looks.clear();
    const background = badgeShade(color);
    look = { backgroundColor: background, color: initialsInk(background) };
    looks.set(color, look);
  }
  return look;
}

/**
 * A round badge in the member's colour with their initials, white or dark, whichever is readable on that
 * colour; the name is its tooltip.
 */
export function MemberAvatar({ member, size = 9, class: extra }: MemberAvatarProps) {
  const pixels = size * 4;
  const look = badgeLook(badgeColor(member));
  return (
    <span
      class={`inline-flex shrink-0 select-none items-center justify-center rounded-full text-xs font-semibold ${extra ?? ""}`}
      style={{ width: `${pixels}px`, height: `${pixels}px`, ...look }}
      title={member?.name}
    >
      {memberInitials(member)}
    </span>
  );
}
