// The family's members: new records, the changes the members page makes to the document, the
// texts shown for a member, and how other sections name a member that may have been removed.

import { daysInMonth, type CalendarDay } from "../state/dates";
import type { FamilyState, Member, MemberRole } from "../state/types";
import { memberColors } from "../state/palettes";
import { removeIn, upsertIn } from "../state/records";
import type { Household, MemberInvite } from "../cloud/household";

/** Shown as the owner of a record whose member is missing or was removed. */
export const familyLabel = "Family";

export const removeMemberQuestion = 'Remove this family member? Their items stay but will show as "Family".';

export const memberRoles: ReadonlyArray<{ id: MemberRole; label: string }> = [
  { id: "parent", label: "Parent" },
  { id: "kid", label: "Kid" },
  { id: "other", label: "Other" },
];

/** A new member: a parent without a name, coloured by how many members exist already. */
export function newMember(id: string, members: readonly Member[]): Member {
  return {
    id,
    name: "",
    role: "parent",
    age: "",
    color: memberColors[members.length % memberColors.length],
  };
}

export function canSaveMember(member: Member): boolean {
  return typeof member.name === "string" && member.name.trim() !== "";
}

const textOf = (value: unknown): string =>
  typeof value === "string" ? value : typeof value === "number" ? String(value) : "";

/**
 * The member as the editor works on it: the texts it edits are texts, also where a damaged record holds
 * a number or nothing there (a stored age of 7 edits as "7"). Everything else is kept as stored.
 */
export function editableMember(member: Member): Member {
  const editable = { ...member, name: textOf(member.name), age: textOf(member.age) };
  if (member.email !== undefined) editable.email = textOf(member.email);
  return editable;
}

/** Replaces the member with the same id in its place, or appends the member. */
export function saveMember(member: Member): (doc: FamilyState) => FamilyState {
  return (doc) => upsertIn(doc, "members", member);
}

/** Removes the member only: records that name the member keep the reference. */
export function removeMember(id: string): (doc: FamilyState) => FamilyState {
  return (doc) => removeIn(doc, "members", id);
}

/**
 * A look-up of members by id for a screen that names the member of each of many records; with a large
 * family, `memberById` per record would walk the whole family each time. The first of equal ids wins.
 */
export function membersById(members: readonly Member[]): (id: string | undefined) => Member | undefined {
  const byId = new Map<string, Member>();
  for (const member of members) if (!byId.has(member.id)) byId.set(member.id, member);
  return (id) => (id ? byId.get(id) : undefined);
}

export function memberById(members: readonly Member[], id: string | undefined): Member | undefined {
  if (!id) return undefined;
  return members.find((member) => member.id === id);
}

/** The member's name, or "Family" when the id names no current member. */
export function ownerName(members: readonly Member[], id: string | undefined): string {
  return memberById(members, id)?.name ?? familyLabel;
}

/** The role and, with an age, " - 7 yrs", every word starting in upper case: "Kid - 7 Yrs". */
export function roleLine(member: Pick<Member, "role" | "age">): string {
  // A damaged record may lack either or hold something else; a number of years still reads as an age.
  const role = typeof member.role === "string" ? member.role : "";
  const age = typeof member.age === "string" || typeof member.age === "number" ? String(member.age) : "";
  const line = age === "" ? role : `${role} - ${age} yrs`;
  return line.replace(/(^|\s)(\S)/g, (_, space: string, first: string) => space + first.toUpperCase());
}

/** The invitation the member editor sends: an unnamed member is greeted as "there". */
export function memberInvite(
  member: Pick<Member, "name">,
  email: string,
  household: Pick<Household, "name" | "invite_code">,
): MemberInvite {
  return {
    toEmail: email,
    memberName: member.name.trim() === "" ? "there" : member.name,
    householdName: household.name,
    inviteCode: household.invite_code,
  };
}

/** The text shown when an invitation fails. */
export function inviteErrorText(error: unknown): string {
  const message = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  return message.trim() === "" ? "Could not send the invite." : message;
}

/**
 * The day a birthday of the given month and day falls on in `year`: 29 February falls on 1 March in
 * common years. The home dashboard and the calendar both use it, so they never disagree about the day.
 */
export function birthdayInYear(month: number, day: number, year: number): CalendarDay {
  if (month === 2 && day === 29 && daysInMonth(year, 2) === 28) return { year, month: 3, day: 1 };
  return { year, month, day };
}
