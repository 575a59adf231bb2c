// Creating, joining, leaving and finding households, and e-mailing an invitation to a member.

import { getBackendClient, type BackendClient } from "./client";
import { describeBackendError } from "./errors";
import type { Household, HouseholdMembership, MemberInvite } from "./household";
import { normalizeInviteCode } from "./inviteCode";
import { notConfiguredMessage } from "./settings";

export const createHouseholdAdvice =
  '. If the message mentions "invite_code" or "row-level security", run supabase/schema-v2.sql in the Supabase SQL Editor.';
export const noHouseholdWithCodeMessage = "No household found with that code.";
export const inviteFallbackMessage = "Could not send the invite.";

function membership(householdId: string, userId: string): HouseholdMembership {
  return { household_id: householdId, user_id: userId, role: "parent" };
}

export async function createHousehold(
  name: string,
  userId: string,
  client: BackendClient | null = getBackendClient(),
): Promise<Household> {
  if (!client) throw new Error(notConfiguredMessage);
  // The database chooses the id and the invite code; the page shows the code it gets back.
  const inserted = await client
    .from("households")
    .insert({ name })
    .select()
    .single<Household>();
  if (inserted.error) {
    console.error("createHousehold > insert households:", inserted.error);
    throw new Error(describeBackendError("Insert households failed", inserted.error) + createHouseholdAdvice);
  }
  const household = inserted.data;
  const member = await client.from("household_members").insert(membership(household.id, userId));
  if (member.error) {
    console.error("createHousehold > insert household_members:", member.error);
    throw new Error(describeBackendError("Insert household_members failed", member.error));
  }
  // The welcome e-mail never holds up or fails the creation.
  client.functions
    .invoke("send-household-welcome", {
      body: { householdName: name, inviteCode: household.invite_code },
    })
    .then(
      ({ error }) => {
        if (error) console.warn("Welcome email skipped:", error.message);
      },
      (thrown: unknown) => console.warn("Welcome email skipped:", thrown),
    );
  return household;
}

/** The rows the look-up function answered with, whether it returns a set or a single row. */
function rowsOf(data: unknown): Household[] {
  const rows = Array.isArray(data) ? data : data ? [data] : [];
  return rows.filter(
    (row): row is Household => typeof row === "object" && row !== null && (row as Household).id != null,
  );
}

export async function joinHousehold(
  typedCode: string,
  userId: string,
  client: BackendClient | null = getBackendClient(),
): Promise<Household> {
  if (!client) throw new Error(notConfiguredMessage);
  const code = normalizeInviteCode(typedCode);
  // Households are not readable by code as a table; the schema offers an exact, throttled look-up.
  const found = await client.rpc("household_by_invite_code", { code });
  const rows = found.error ? [] : rowsOf(found.data);
  const error =
    found.error ??
    (rows.length > 1
      ? {
          message: "Cannot coerce the result to a single JSON object",
          details: `The result contains ${rows.length} rows`,
          hint: "",
          code: "PGRST116",
        }
      : null);
  if (error) {
    console.error("joinHousehold > select households:", error);
    throw new Error(describeBackendError("Lookup failed", error));
  }
  const household = rows[0];
  if (!household) throw new Error(noHouseholdWithCodeMessage);
  const member = await client
    .from("household_members")
    .upsert(membership(household.id, userId), { onConflict: "household_id,user_id" });
  if (member.error) {
    console.error("joinHousehold > insert household_members:", member.error);
    throw new Error(describeBackendError("Insert household_members failed", member.error));
  }
  return household;
}

export async function leaveHousehold(
  householdId: string,
  userId: string,
  client: BackendClient | null = getBackendClient(),
): Promise<void> {
  if (!client) return;
  const { error } = await client
    .from("household_members")
    .delete()
    .eq("household_id", householdId)
    .eq("user_id", userId);
  if (error) {
    console.error("leaveHousehold failed:", error);
    throw new Error(describeBackendError("Could not leave household", error));
  }
}

/** The user's household, or null; every failure reads as none. */
export async function lookupHousehold(
  userId: string,
  client: BackendClient | null = getBackendClient(),
): Promise<Household | null> {
  if (!client) return null;
  try {
    const member = await client
      .from("household_members")
      .select("household_id")
      .eq("user_id", userId)
      .limit(1)
      .maybeSingle<{ household_id: string }>();
    if (member.error || !member.data) return null;
    const household = await client
      .from("households")
      .select("*")
      .eq("id", member.data.household_id)
      .single<Household>();
    return household.error ? null : household.data;
  } catch {
    return null;
  }
}

export async function sendMemberInvite(
  invite: MemberInvite,
  client: BackendClient | null = getBackendClient(),
): Promise<void> {
  if (!client) throw new Error(notConfiguredMessage);
  const { error } = await client.functions.invoke("send-member-invite", { body: invite });
  if (error) {
    console.error("sendMemberInvite failed:", error);
    throw new Error(error.message || inviteFallbackMessage);
  }
}
