// The household's stored document: pulling it, pushing it, and following its changes.

import type { RealtimePostgresChangesPayload } from "@supabase/supabase-js";
import { getBackendClient, type BackendClient } from "./client";
import { lookupHousehold, leaveHousehold } from "./households";
import type { PullResult, SyncBackend } from "./householdSync";
import { buildSettings, type BackendSettings } from "./settings";

interface StateRow {
  household_id: string;
  state: unknown;
  updated_by: string;
}

function isEmptyState(state: unknown): boolean {
  return (
    state === null ||
    state === undefined ||
    state === "" ||
    (typeof state === "object" && !Array.isArray(state) && Object.keys(state).length === 0)
  );
}

export async function pullState(
  householdId: string,
  client: BackendClient | null = getBackendClient(),
): Promise<PullResult> {
  if (!client) return { kind: "none" };
  try {
    const { data, error } = await client
      .from("household_state")
      .select("state")
      .eq("household_id", householdId)
      .maybeSingle<{ state: unknown }>();
    if (error) {
      console.warn("pullState failed", error);
      return { kind: "failed" };
    }
    return !data || isEmptyState(data.state) ? { kind: "none" } : { kind: "found", state: data.state };
  } catch (thrown) {
    console.warn("pullState failed", thrown);
    return { kind: "failed" };
  }
}

/** Resolves true when the backend stored the document. */
export async function pushState(
  householdId: string,
  state: unknown,
  userId: string,
  client: BackendClient | null = getBackendClient(),
): Promise<boolean> {
  if (!client) return false;
  const row: StateRow = { household_id: householdId, state, updated_by: userId };
  try {
    const { error } = await client.from("household_state").upsert(row, { onConflict: "household_id" });
    if (error) {
      console.warn("pushState failed", error);
      return false;
    }
    return true;
  } catch (thrown) {
    console.warn("pushState failed", thrown);
    return false;
  }
}

/** The `state` of a change's new row; undefined for events without one (deletions). */
export function stateOfChange(payload: RealtimePostgresChangesPayload<Partial<StateRow>>): unknown {
  const row = payload.new as Partial<StateRow> | undefined;
  const state = row?.state;
  return state === null ? undefined : state;
}

export function subscribeHouseholdState(
  householdId: string,
  receive: (state: unknown) => void,
  client: BackendClient | null = getBackendClient(),
): () => void {
  if (!client) return () => {};
  const channel = client
    .channel(`household_state:${householdId}`)
    .on<Partial<StateRow>>(
      "postgres_changes",
      {
        event: "*",
        schema: "public",
        table: "household_state",
        filter: `household_id=eq.${householdId}`,
      },
      (payload) => {
        const state = stateOfChange(payload);
        if (state !== undefined) receive(state);
      },
    )
    .subscribe();
  return () => {
    void client.removeChannel(channel);
  };
}

/** Browsers refuse keepalive requests whose bodies exceed 64 KiB. */
export const keepaliveBodyLimit = 64 * 1024;

/** The user's access token as the client last reported it, readable while the page is going away. */
function trackAccessToken(client: BackendClient): () => string | null {
  let token: string | null = null;
  client.auth.onAuthStateChange((_event, session) => {
    token = session?.access_token ?? null;
  });
  return () => token;
}

/**
 * The push the data API's client would send, as a keepalive request so that it is still sent
 * after the page is gone. A document too large for keepalive goes out as an ordinary push, which
 * the browser may cut short.
 */
function exitPusher(client: BackendClient, settings: BackendSettings) {
  const accessToken = trackAccessToken(client);
  return (householdId: string, state: unknown, userId: string) => {
    const row: StateRow = { household_id: householdId, state, updated_by: userId };
    const body = JSON.stringify(row);
    if (new TextEncoder().encode(body).length > keepaliveBodyLimit) {
      void pushState(householdId, state, userId, client);
      return;
    }
    const base = settings.url.endsWith("/") ? settings.url : `${settings.url}/`;
    const url = new URL("rest/v1/household_state?on_conflict=household_id", base);
    const token = accessToken();
    fetch(url, {
      method: "POST",
      keepalive: true,
      headers: {
        // The project key only as `apikey`; `Authorization` carries a user's token or nothing.
        apikey: settings.anonKey,
        ...(token ? { Authorization: `Bearer ${token}` } : {}),
        "Content-Type": "application/json",
        "Content-Profile": "public",
        Prefer: "resolution=merge-duplicates",
      },
      body,
    }).then(
      (response) => {
        if (!response.ok) console.warn("pushState failed", response.status);
      },
      (thrown: unknown) => console.warn("pushState failed", thrown),
    );
  };
}

/** The backend operations of `HouseholdSync`; without a client each does nothing. */
export function createSyncBackend(
  client: BackendClient | null = getBackendClient(),
  settings: BackendSettings = buildSettings,
): SyncBackend {
  const pushOnExit = client ? exitPusher(client, settings) : () => {};
  return {
    lookupHousehold: (userId) => lookupHousehold(userId, client),
    leaveHousehold: (householdId, userId) => leaveHousehold(householdId, userId, client),
    pullState: (householdId) => pullState(householdId, client),
    pushState: (householdId, state, userId) => pushState(householdId, state, userId, client),
    pushStateOnExit: pushOnExit,
    subscribeHouseholdState: (householdId, receive) =>
      subscribeHouseholdState(householdId, receive, client),
  };
}
