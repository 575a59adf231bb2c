// The household's stored document: pulling it with its version, storing it over the version this
// device last agreed on, and following its changes.

import type { RealtimePostgresChangesPayload } from "@supabase/realtime-js";
import { getBackendClient, type BackendClient } from "./client";
import { lookupHousehold, leaveHousehold } from "./households";
import type { PullResult, StoreResult, SyncBackend, SyncProblem } from "./householdSync";
import type { Revision } from "./reconcile";
import { buildSettings, type BackendSettings } from "./settings";
import { documentJson } from "../state/documentJson";

interface StateRow {
  household_id: string;
  state: unknown;
  updated_by: string;
  updated_at: string;
}

function isEmptyState(state: unknown): boolean {
  return (
    state === null ||
    state === undefined ||
    state === "" ||
    (typeof state === "object" && !Array.isArray(state) && Object.keys(state).length === 0)
  );
}

/** What a failed request says about the backend: refused as too large, or not reachable. */
export function problemOf(status: number | undefined): SyncProblem {
  if (status === 413) return "too-large";
  if (status !== undefined && status >= 400 && status < 500 && status !== 408 && status !== 429) {
    return "refused";
  }
  return "server-unreachable";
}

/**
 * The household's stored document and its version. Given `held` (the version whose document this
 * device holds), the version is asked first and the document only where it differs.
 */
export async function pullState(
  householdId: string,
  client: BackendClient | null = getBackendClient(),
  held?: Revision,
): Promise<PullResult> {
  if (!client) return { kind: "none" };
  try {
    if (held !== undefined) {
      const { data, error, status } = await client
        .from("household_state")
        .select("updated_at")
        .eq("household_id", householdId)
        .maybeSingle<{ updated_at: string }>();
      if (error) {
        console.warn("pullState failed", error);
        return { kind: "failed", problem: problemOf(status || undefined) };
      }
      if (data?.updated_at === held) return { kind: "unchanged", revision: held };
    }
    const { data, error, status } = await client
      .from("household_state")
      .select("state, updated_at")
      .eq("household_id", householdId)
      .maybeSingle<{ state: unknown; updated_at: string }>();
    if (error) {
      console.warn("pullState failed", error);
      return { kind: "failed", problem: problemOf(status || undefined) };
    }
    if (!data) return { kind: "none" };
    if (isEmptyState(data.state)) return { kind: "none", revision: data.updated_at };
    return { kind: "found", state: data.state, revision: data.updated_at };
  } catch (thrown) {
    console.warn("pullState failed", thrown);
    return { kind: "failed", problem: "server-unreachable" };
  }
}

/**
 * Replaces the stored document whole, whatever version it holds (as earlier versions of the page
 * did); resolves true when the backend stored it. The page itself stores with `storeState`.
 */
export async function pushState(
  householdId: string,
  state: unknown,
  userId: string,
  client: BackendClient | null = getBackendClient(),
): Promise<boolean> {
  if (!client) return false;
  try {
    const { error } = await client
      .from("household_state")
      .upsert({ household_id: householdId, state, updated_by: userId }, { onConflict: "household_id" });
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

/**
 * The largest request body the household server takes (its `max_body_bytes`); a larger one is
 * refused with 413, or its connection cut while it is still being sent, which would read as a server
 * that cannot be reached. A document this large is named as too large without being sent.
 */
export const storeBodyLimitBytes = 5 * 1024 * 1024;

/**
 * The store request's body: the arguments of `store_household_state` as JSON, the document's text
 * as the local store last wrote it (written again only for the branches that changed since).
 */
function storeBody(householdId: string, state: unknown, expected: Revision | null): string {
  return `{"hid":${JSON.stringify(householdId)},"next_state":${documentJson(state)},"expected":${JSON.stringify(expected)}}`;
}

/** Its size in bytes. */
function bodyBytes(body: string): number {
  // Texts outside ASCII take more than one byte each; count them only when there are any.
  return /^[\x00-\x7f]*$/.test(body) ? body.length : new TextEncoder().encode(body).length;
}

interface StoreAnswer {
  stored?: boolean;
  updated_at?: string;
}

/**
 * Stores the document over the version `expected` (null: only where the household has none yet, or
 * an empty one). Answers stored with the new version, a conflict when another write came first, or
 * the failure.
 */
export async function storeState(
  householdId: string,
  state: unknown,
  expected: Revision | null,
  client: BackendClient | null = getBackendClient(),
): Promise<StoreResult> {
  if (!client) return { kind: "failed", problem: "server-unreachable" };
  const body = storeBody(householdId, state, expected);
  if (bodyBytes(body) > storeBodyLimitBytes) {
    console.warn("pushState failed", new RangeError("the household document is too large for the server"));
    return { kind: "failed", problem: "too-large" };
  }
  try {
    const { data, error, status } = await client.rpcJson("store_household_state", body);
    if (error) {
      console.warn("pushState failed", error);
      return { kind: "failed", problem: problemOf(status || undefined) };
    }
    const answer = (data ?? {}) as StoreAnswer;
    if (answer.stored === true && typeof answer.updated_at === "string") {
      return { kind: "stored", revision: answer.updated_at };
    }
    return { kind: "conflict" };
  } catch (thrown) {
    console.warn("pushState failed", thrown);
    return { kind: "failed", problem: "server-unreachable" };
  }
}

/** The `state` and version of a change's new row; undefined for events without one (deletions). */
export function stateOfChange(
  payload: RealtimePostgresChangesPayload<Partial<StateRow>>,
): { state: unknown; revision: Revision | null } | undefined {
  const row = payload.new as Partial<StateRow> | undefined;
  const state = row?.state;
  if (state === null || state === undefined) return undefined;
  return { state, revision: typeof row?.updated_at === "string" ? row.updated_at : null };
}

export function subscribeHouseholdState(
  householdId: string,
  receive: (state: unknown, revision: Revision | null) => void,
  connection: (up: boolean) => void = () => {},
  client: BackendClient | null = getBackendClient(),
): () => void {
  if (!client) return () => {};
  let removed = false;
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
        const change = stateOfChange(payload);
        if (change !== undefined) receive(change.state, change.revision);
      },
    )
    .subscribe((status) => {
      if (removed) return;
      if (status === "SUBSCRIBED") connection(true);
      else connection(false);
    });
  return () => {
    removed = true;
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
 * The store the data API's client would send, as a keepalive request so that it is still sent
 * after the page is gone. A document too large for keepalive goes out as an ordinary request,
 * which the browser may cut short.
 */
function exitStorer(client: BackendClient, settings: BackendSettings) {
  const accessToken = trackAccessToken(client);
  return (householdId: string, state: unknown, expected: Revision | null) => {
    const body = storeBody(householdId, state, expected);
    if (bodyBytes(body) > keepaliveBodyLimit) {
      void storeState(householdId, state, expected, client);
      return;
    }
    const base = settings.url.endsWith("/") ? settings.url : `${settings.url}/`;
    const token = accessToken();
    fetch(new URL("rest/v1/rpc/store_household_state", base), {
      method: "POST",
      keepalive: true,
      headers: {
        // The project key only as `apikey`; `Authorization` carries a user's token or nothing.
        apikey: settings.anonKey,
        ...(token ? { Authorization: `Bearer ${token}` } : {}),
        "Content-Type": "application/json",
        "Content-Profile": "public",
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
  const storeOnExit = client ? exitStorer(client, settings) : () => {};
  return {
    lookupHousehold: (userId) => lookupHousehold(userId, client),
    leaveHousehold: (householdId, userId) => leaveHousehold(householdId, userId, client),
    pullState: (householdId, held) => pullState(householdId, client, held),
    storeState: (householdId, state, expected) => storeState(householdId, state, expected, client),
    storeStateOnExit: storeOnExit,
    subscribeHouseholdState: (householdId, receive, connection) =>
      subscribeHouseholdState(householdId, receive, connection, client),
  };
}
