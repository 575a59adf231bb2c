/** The backend refuses longer household names (characters; the box counts UTF-16 units, so it never lets more through). */
export const householdNameMaxLength = 100;

/** A row of the backend table `households`, as the data API returns it. */
export interface Household {
  id: string;
  name: string;
  invite_code: string;
  [column: string]: unknown;
}

/** A membership row of `household_members`; the application always writes "parent". */
export interface HouseholdMembership {
  household_id: string;
  user_id: string;
  role: "parent";
}

/** The body of the `send-member-invite` function. */
export interface MemberInvite {
  toEmail: string;
  memberName: string;
  householdName: string;
  inviteCode: string;
}
