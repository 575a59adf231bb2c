// What a household's members see of its past and what its creator may change: the member list,
// removing a member, a new invite code, deleting the household, and the earlier documents.

import { getBackendClient, type BackendClient } from "./client";
import { describeBackendError } from "./errors";
import type { Household } from "./household";
import { notConfiguredMessage } from "./settings";

/** A membership row as the creator sees it. */
export interface HouseholdMember {
  user_id: string;
  email: string | null;
  created_at: string;
}

/** One earlier document of the household, without the document itself. */
export interface HistoryEntry {
  id: number;
  saved_at: string;
  author_email: string | null;
  device: string;
}

/** Whether this user created the household (and so may manage it). */
export function isCreator(household: Household, userId: string): boolean {
  return typeof household.created_by === "string" && household.created_by === userId;
}

/** Members in the order they joined. */
export function byJoining(members: readonly HouseholdMember[]): HouseholdMember[] {
  return [...members].sort((a, b) => a.created_at.localeCompare(b.created_at) || a.user_id.localeCompare(b.user_id));
}

/** Newest first; the first entry is the household's current document. */
export function newestFirst(entries: readonly HistoryEntry[]): HistoryEntry[] {
  return [...entries].sort((a, b) => b.id - a.id);
}

function client(given: BackendClient | null | undefined): BackendClient {
  const chosen = given === undefined ? getBackendClient() : given;
  if (!chosen) throw new Error(notConfiguredMessage);
  return chosen;
}

export async function listMembers(householdId: string, given?: BackendClient | null): Promise<HouseholdMember[]> {
  const { data, error } = await client(given)
    .from("household_members")
    .select("user_id, email, created_at")
    .eq("household_id", householdId);
  if (error) {
    console.error("listMembers failed:", error);
    throw new Error(describeBackendError("Could not load the members", error));
  }
  return byJoining((data ?? []) as HouseholdMember[]);
}

export async function removeMember(
  householdId: string,
  userId: string,
  given?: BackendClient | null,
): Promise<void> {
  const { error } = await client(given)
    .from("household_members")
    .delete()
    .eq("household_id", householdId)
    .eq("user_id", userId);
  if (error) {
    console.error("removeMember failed:", error);
    throw new Error(describeBackendError("Could not remove the member", error));
  }
}

/** The household with its new invite code, which the database chooses; the old code stops working. */
export async function renewInviteCode(householdId: string, given?: BackendClient | null): Promise<Household> {
  const { data, error } = await client(given).rpc("renew_invite_code", { household: householdId });
  const rows = (Array.isArray(data) ? data : data ? [data] : []) as Household[];
  if (error || rows.length !== 1) {
    console.error("renewInviteCode failed:", error);
    throw new Error(describeBackendError("Could not make a new code", error));
  }
  return rows[0];
}

/** Deletes the household for everyone, with its document and history. */
export async function deleteHousehold(householdId: string, given?: BackendClient | null): Promise<void> {
  const backend = client(given);
  const { error } = await backend.from("households").delete().eq("id", householdId);
  if (error) {
    console.error("deleteHousehold failed:", error);
    throw new Error(describeBackendError("Could not delete the household", error));
  }
  // A delete the rules refused matches no row and reports no error: check that it is gone.
  const { data } = await backend.from("households").select("id").eq("id", householdId);
  if (data && data.length > 0) throw new Error("Only the household's creator can delete it.");
}

export async function listHistory(householdId: string, given?: BackendClient | null): Promise<HistoryEntry[]> {
  const { data, error } = await client(given)
    .from("household_state_history")
    .select("id, saved_at, author_email, device")
    .eq("household_id", householdId);
  if (error) {
    console.error("listHistory failed:", error);
    throw new Error(describeBackendError("Could not load earlier versions", error));
  }
  return newestFirst((data ?? []) as HistoryEntry[]);
}

/** The document of one history entry. */
export async function loadHistoryDocument(entryId: number, given?: BackendClient | null): Promise<unknown> {
  const { data, error } = await client(given)
    .from("household_state_history")
    .select("state")
    .eq("id", entryId)
    .single<{ state: unknown }>();
  if (error || !data) {
    console.error("loadHistoryDocument failed:", error);
    throw new Error(describeBackendError("Could not load that version", error));
  }
  return data.state;
}

/** The operations the household manager runs; the real backend unless a test passes its own. */
export interface HouseholdAdmin {
  listMembers(householdId: string): Promise<HouseholdMember[]>;
  removeMember(householdId: string, userId: string): Promise<void>;
  renewInviteCode(householdId: string): Promise<Household>;
  deleteHousehold(householdId: string): Promise<void>;
  listHistory(householdId: string): Promise<HistoryEntry[]>;
  loadHistoryDocument(entryId: number): Promise<unknown>;
}

export function backendAdmin(given?: BackendClient | null): HouseholdAdmin {
  return {
    listMembers: (h) => listMembers(h, given),
    removeMember: (h, u) => removeMember(h, u, given),
    renewInviteCode: (h) => renewInviteCode(h, given),
    deleteHousehold: (h) => deleteHousehold(h, given),
    listHistory: (h) => listHistory(h, given),
    loadHistoryDocument: (id) => loadHistoryDocument(id, given),
  };
}
