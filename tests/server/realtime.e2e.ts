// Realtime: a change by one member reaches the other member's callback once, from the data API
// and from any other writer; a user of another household receives nothing.
import { execFileSync } from "node:child_process";
import type { RealtimeChannel, RealtimePostgresChangesPayload } from "@supabase/supabase-js";
import WebSocket from "ws";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startHouseholdStack, type HouseholdStack } from "../e2e/stack";
import {
  createHousehold,
  freePort,
  joinHousehold,
  pushState,
  signInWithCode,
  waitFor,
  type HouseholdRow,
  type SignedIn,
} from "./support";

type Row = { household_id: string; state: Record<string, unknown>; updated_by: string };
type Change = RealtimePostgresChangesPayload<Row>;

let stack: HouseholdStack;
let ada: SignedIn;
let ben: SignedIn;
let cy: SignedIn;
let home: HouseholdRow;
let other: HouseholdRow;

function sql(query: string) {
  const args = ["-X", "-tA", "-d", stack.conninfo, "-c", query];
  const asRoot = process.getuid?.() === 0;
  execFileSync(asRoot ? "runuser" : "psql", asRoot ? ["-u", "postgres", "--", "psql", ...args] : args);
}

/** Subscribes to one household's row, or with `householdId` null to every row of the table. */
async function subscribe(user: SignedIn, householdId: string | null) {
  const received: Change[] = [];
  user.client.realtime.setAuth(user.accessToken);
  const channel: RealtimeChannel = user.client.channel(`household_state:${householdId ?? "all"}`);
  const filter = householdId ? { filter: `household_id=eq.${householdId}` } : {};
  const status = await new Promise<string>((done) => {
    channel
      .on(
        "postgres_changes",
        { event: "*", schema: "public", table: "household_state", ...filter },
        (payload) => received.push(payload as Change),
      )
      .subscribe((s) => {
        if (s !== "CLOSED") done(s);
      });
  });
  return { channel, received, status };
}

beforeAll(async () => {
  stack = await startHouseholdStack({ port: await freePort() });
  [ada, ben, cy] = await Promise.all(
    ["ada", "ben", "cy"].map((n) => signInWithCode(stack.url, stack.anonKey, n)),
  );
  home = await createHousehold(ada, "Shared");
  await joinHousehold(ben, home.invite_code);
  other = await createHousehold(cy, "Elsewhere");
});
afterAll(async () => {
  for (const u of [ada, ben, cy]) await u?.client.removeAllChannels();
  await stack?.stop();
});

describe("postgres_changes", () => {
  it("delivers a member's change to the other member once, and nothing to another household", async () => {
    const benFeed = await subscribe(ben, home.id);
    // Cy listens on Ada's household: the channel is accepted, but the rows are not Cy's to see.
    const cyFeed = await subscribe(cy, home.id);
    const cyOwn = await subscribe(cy, other.id);
    expect([benFeed.status, cyFeed.status, cyOwn.status]).toEqual(["SUBSCRIBED", "SUBSCRIBED", "SUBSCRIBED"]);

    expect((await pushState(ada, home.id, { version: 1 })).error).toBeNull();
    const first = await waitFor(() => benFeed.received[0], 5000, "the insert event");
    expect(first.eventType).toBe("INSERT");
    expect(first.new).toMatchObject({ household_id: home.id, state: { version: 1 }, updated_by: ada.userId });

    expect((await pushState(ada, home.id, { version: 2 })).error).toBeNull();
    const second = await waitFor(() => benFeed.received[1], 5000, "the update event");
    expect(second.eventType).toBe("UPDATE");
    expect((second.new as Row).state).toEqual({ version: 2 });
    expect(second.old).toEqual({ household_id: home.id });

    await new Promise((r) => setTimeout(r, 300));
    expect(benFeed.received).toHaveLength(2);
    expect(cyFeed.received).toHaveLength(0);
    expect(cyOwn.received).toHaveLength(0);
    for (const f of [benFeed, cyFeed, cyOwn]) await f.channel.unsubscribe();
  });

  it("delivers a commit by another writer, in commit order, exactly once each", async () => {
    const feed = await subscribe(ben, home.id);
    sql(
      `begin; update public.household_state set state = '{"by":"sql","n":1}' where household_id = '${home.id}'; ` +
        `update public.household_state set state = '{"by":"sql","n":2}' where household_id = '${home.id}'; commit;`,
    );
    sql(`update public.household_state set state = '{"by":"sql","n":3}' where household_id = '${home.id}'`);
    await waitFor(() => (feed.received.length >= 3 ? true : undefined), 5000, "three events");
    await new Promise((r) => setTimeout(r, 300));
    expect(feed.received.map((c) => (c.new as Row).state.n)).toEqual([1, 2, 3]);
    await feed.channel.unsubscribe();
  });

  it("stops delivering after leaving the channel and after leaving the household", async () => {
    const feed = await subscribe(ben, home.id);
    await feed.channel.unsubscribe();
    await pushState(ada, home.id, { version: 3 });
    const again = await subscribe(ben, home.id);
    await ben.client.from("household_members").delete().eq("household_id", home.id).eq("user_id", ben.userId);
    await pushState(ada, home.id, { version: 4 });
    await new Promise((r) => setTimeout(r, 500));
    expect(feed.received).toHaveLength(0);
    // Version 3 was stored while Ben still belonged to the household, and may reach the new
    // subscription when the server's change feed passes it on after the join: only version 4,
    // stored after he left, must never arrive.
    expect(again.received.map((c) => (c.new as Row).state.version)).not.toContain(4);
    await again.channel.unsubscribe();
    await joinHousehold(ben, home.invite_code);
  });

  it("sends an unfiltered subscriber only its own household's rows, and nothing once its sessions end", async () => {
    const dee = await signInWithCode(stack.url, stack.anonKey, "dee");
    await joinHousehold(dee, home.invite_code);
    const cyAll = await subscribe(cy, null);
    const deeAll = await subscribe(dee, null);
    await pushState(ada, home.id, { version: 5 });
    await pushState(cy, other.id, { version: 5 });
    await waitFor(() => (deeAll.received.length && cyAll.received.length ? true : undefined), 5000, "both events");
    // Dee signs out everywhere; the socket still holds the old token.
    const out = await fetch(`${stack.url}/auth/v1/logout?scope=global`, {
      method: "POST",
      headers: { apikey: stack.anonKey, authorization: `Bearer ${dee.accessToken}` },
    });
    expect(out.status).toBe(204);
    await pushState(ada, home.id, { version: 6 });
    await new Promise((r) => setTimeout(r, 500));
    expect(cyAll.received.map((c) => (c.new as Row).household_id)).toEqual([other.id]);
    expect(deeAll.received.map((c) => (c.new as Row).state.version)).toEqual([5]);
    for (const f of [cyAll, deeAll]) await f.channel.unsubscribe();
  });
});

describe("the Phoenix frames", () => {
  function open(): Promise<{ ws: WebSocket; next: () => Promise<unknown[]> }> {
    const ws = new WebSocket(`${stack.url.replace("http", "ws")}/realtime/v1/websocket?apikey=${stack.anonKey}&vsn=2.0.0`);
    const queue: unknown[][] = [];
    const waiters: ((f: unknown[]) => void)[] = [];
    ws.on("message", (data) => {
      const frame = JSON.parse(String(data));
      const waiter = waiters.shift();
      if (waiter) waiter(frame);
      else queue.push(frame);
    });
    const next = () =>
      new Promise<unknown[]>((done) => {
        const frame = queue.shift();
        if (frame) done(frame);
        else waiters.push(done);
      });
    return new Promise((done, fail) => {
      ws.once("open", () => done({ ws, next }));
      ws.once("error", fail);
    });
  }

  it.each([
    ["heartbeat", [null, "1", "phoenix", "heartbeat", {}], [null, "1", "phoenix", "phx_reply", { status: "ok", response: {} }]],
    ["leave", ["3", "4", "realtime:x", "phx_leave", {}], ["3", "4", "realtime:x", "phx_reply", { status: "ok", response: {} }]],
  ])("answers %s", async (_what, request, reply) => {
    const { ws, next } = await open();
    ws.send(JSON.stringify(request));
    expect(await next()).toEqual(reply);
    ws.close();
  });

  it.each([
    ["a forged token", { access_token: "x.y.z", config: { postgres_changes: [] } }, "Invalid JWT"],
    ["an unknown table", { config: { postgres_changes: [{ event: "*", schema: "public", table: "nope" }] } }, "Unable to subscribe"],
    ["an unknown filter column", { config: { postgres_changes: [{ event: "*", schema: "public", table: "household_state", filter: "nope=eq.1" }] } }, "Unable to filter"],
    ["an unsupported filter", { config: { postgres_changes: [{ event: "*", schema: "public", table: "household_state", filter: "household_id=in.(1,2)" }] } }, "only filters"],
    ["a binding member of another type", { config: { postgres_changes: [{ event: 5, schema: "public", table: "household_state" }] } }, "must be text"],
  ])("refuses a join with %s", async (_what, payload, reason) => {
    const { ws, next } = await open();
    ws.send(JSON.stringify(["1", "1", "realtime:t", "phx_join", payload]));
    const [, , , event, body] = (await next()) as [unknown, unknown, unknown, string, { status: string; response: { reason: string } }];
    expect(event).toBe("phx_reply");
    expect(body.status).toBe("error");
    expect(body.response.reason).toContain(reason);
    ws.close();
  });

  it("ignores malformed and deeply nested frames and keeps answering", async () => {
    const { ws, next } = await open();
    const deep = "[".repeat(400_000) + "]".repeat(400_000);
    for (const frame of ["not json", "[1,2]", `["1","1","t","phx_join",{"x":${deep}}]`]) ws.send(frame);
    ws.send(JSON.stringify([null, "9", "phoenix", "heartbeat", {}]));
    expect(await next()).toEqual([null, "9", "phoenix", "phx_reply", { status: "ok", response: {} }]);
    ws.close();
  });

  it("closes a socket without a valid API key", async () => {
    const ws = new WebSocket(`${stack.url.replace("http", "ws")}/realtime/v1/websocket?apikey=bad&vsn=2.0.0`);
    const code = await new Promise<number>((done) => ws.once("close", (c) => done(c)));
    expect(code).toBe(1008);
  });
});
