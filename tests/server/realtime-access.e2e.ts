// Realtime: whether a subscriber may read a household's row is decided once per subscription, not
// with a query per subscriber and change, and decided again when memberships change. The test
// takes a membership away with the announcement of access changes switched off, which shows that
// nothing is asked again per change, and then makes the announcement.
import type { RealtimeChannel, RealtimePostgresChangesPayload } from "@supabase/supabase-js";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startHouseholdStack, type HouseholdStack } from "../e2e/stack";
import {
  createHousehold,
  freePort,
  holdTableLock,
  joinHousehold,
  pushState,
  signInWithCode,
  spawnSql,
  sql,
  waitFor,
  type HouseholdRow,
  type SignedIn,
} from "./support";

type Row = { household_id: string; state: { n: number } };

let stack: HouseholdStack;
let ada: SignedIn;
let ben: SignedIn;
let home: HouseholdRow;

async function subscribe(user: SignedIn, householdId: string) {
  const received: number[] = [];
  user.client.realtime.setAuth(user.accessToken);
  const channel: RealtimeChannel = user.client.channel(`household_state:${householdId}`);
  const status = await new Promise<string>((done) => {
    channel
      .on(
        "postgres_changes",
        { event: "*", schema: "public", table: "household_state", filter: `household_id=eq.${householdId}` },
        (payload) => received.push(((payload as RealtimePostgresChangesPayload<Row>).new as Row).state.n),
      )
      .subscribe((s) => {
        if (s !== "CLOSED") done(s);
      });
  });
  return { channel, received, status };
}

beforeAll(async () => {
  stack = await startHouseholdStack({ port: await freePort() });
  [ada, ben] = await Promise.all(["ada", "ben"].map((n) => signInWithCode(stack.url, stack.anonKey, n)));
  home = await createHousehold(ada, "Decided");
  await joinHousehold(ben, home.invite_code);
});
afterAll(async () => {
  for (const u of [ada, ben]) await u?.client.removeAllChannels();
  await stack?.stop();
});

describe("a subscriber's access", () => {
  it("is decided once per subscription, and again when an access change is announced", async () => {
    const feed = await subscribe(ben, home.id);
    expect(feed.status).toBe("SUBSCRIBED");
    expect((await pushState(ada, home.id, { n: 1 })).error).toBeNull();
    await waitFor(() => (feed.received.includes(1) ? true : undefined), 5000, "the first change");

    // Ben's membership goes without the announcement: the decision made for the first change holds.
    sql(
      stack.conninfo,
      "begin; alter table public.household_members disable trigger kinnest_realtime_access; " +
        `delete from public.household_members where household_id = '${home.id}' and user_id = '${ben.userId}'; ` +
        "alter table public.household_members enable trigger kinnest_realtime_access; commit;",
    );
    expect((await pushState(ada, home.id, { n: 2 })).error).toBeNull();
    await waitFor(() => (feed.received.includes(2) ? true : undefined), 5000, "the second change");

    // Announced, the change of access counts for the next change.
    sql(stack.conninfo, "select pg_notify('kinnest_access', '')");
    await new Promise((r) => setTimeout(r, 200));
    expect((await pushState(ada, home.id, { n: 3 })).error).toBeNull();
    expect((await pushState(ada, home.id, { n: 4 })).error).toBeNull();
    await new Promise((r) => setTimeout(r, 500));
    expect(feed.received).toEqual([1, 2]);
    await feed.channel.unsubscribe();
  });

  it("is decided again when the subscriber joins, leaves and joins through the data API", async () => {
    await joinHousehold(ben, home.invite_code);
    const feed = await subscribe(ben, home.id);
    expect((await pushState(ada, home.id, { n: 5 })).error).toBeNull();
    await waitFor(() => (feed.received.includes(5) ? true : undefined), 5000, "a change as a member");

    await ben.client.from("household_members").delete().eq("household_id", home.id).eq("user_id", ben.userId);
    expect((await pushState(ada, home.id, { n: 6 })).error).toBeNull();
    await new Promise((r) => setTimeout(r, 500));

    await joinHousehold(ben, home.invite_code);
    expect((await pushState(ada, home.id, { n: 7 })).error).toBeNull();
    await waitFor(() => (feed.received.includes(7) ? true : undefined), 5000, "a change after joining again");
    expect(feed.received).toEqual([5, 7]);
    await feed.channel.unsubscribe();
  });
});

describe("when a subscriber's access is decided", () => {
  let dana: SignedIn;
  let eve: SignedIn;
  let raced: HouseholdRow;
  // Changes written straight into the database, past the data API: writing them reads neither
  // memberships nor sessions, so they go through while a lock on those tables holds decisions back.
  const writeState = (n: number) =>
    sql(stack.conninfo, `update public.household_state set state = '{"n": ${n}}' where household_id = '${raced.id}'`);
  // Sessions of the server waiting for a lock on `table`.
  const waitingOn = (table: string) =>
    Number(sql(stack.conninfo, `select count(*) from pg_locks where not granted and relation = '${table}'::regclass`));

  beforeAll(async () => {
    [dana, eve] = await Promise.all(["dana", "eve"].map((n) => signInWithCode(stack.url, stack.anonKey, n)));
    raced = await createHousehold(ada, "Raced");
    await joinHousehold(dana, raced.invite_code);
    expect((await pushState(ada, raced.id, { n: 0 })).error).toBeNull();
  });
  afterAll(async () => {
    for (const u of [dana, eve]) await u?.client.removeAllChannels();
  });

  it("decides a subscription that names its row as it is made, before any change", async () => {
    const feed = await subscribe(dana, raced.id);
    expect(feed.status).toBe("SUBSCRIBED");
    // Dana's membership goes without the announcement: what was decided at the join holds, so
    // no decision was left for the change to make.
    sql(
      stack.conninfo,
      "begin; alter table public.household_members disable trigger kinnest_realtime_access; " +
        `delete from public.household_members where household_id = '${raced.id}' and user_id = '${dana.userId}'; ` +
        "alter table public.household_members enable trigger kinnest_realtime_access; commit;",
    );
    writeState(1);
    await waitFor(() => (feed.received.includes(1) ? true : undefined), 5000, "the change after the join");
    expect(feed.received).toEqual([1]);
    await feed.channel.unsubscribe();
    await joinHousehold(dana, raced.invite_code);
  });

  it.each([
    ["a member", true],
    ["a stranger", false],
  ])("holds the changes that come while the join of %s is being decided, and sends them only if allowed", async (_who, reads) => {
    const user = reads ? dana : eve;
    // The decisions read memberships: locked, the join's decision waits, and so does its answer.
    const lock = await holdTableLock(stack.conninfo, "public.household_members");
    let released = false;
    try {
      const joining = subscribe(user, raced.id);
      await waitFor(() => (waitingOn("public.household_members") >= 1 ? true : undefined), 5000, "the decision to wait");
      writeState(2);
      writeState(3);
      await lock.release();
      released = true;
      const feed = await joining;
      expect(feed.status).toBe("SUBSCRIBED");
      // A change after them is a marker for Ada, a member who was decided long before.
      const marker = await subscribe(ada, raced.id);
      writeState(4);
      await waitFor(() => (marker.received.includes(4) ? true : undefined), 5000, "the marker");
      if (reads) await waitFor(() => (feed.received.includes(4) ? true : undefined), 5000, "the member's changes");
      expect(feed.received).toEqual(reads ? [2, 3, 4] : []);
      await Promise.all([feed.channel.unsubscribe(), marker.channel.unsubscribe()]);
    } finally {
      if (!released) await lock.release();
    }
  });

  it("delivers while access changes keep coming, faster than they can be decided", async () => {
    const feed = await subscribe(dana, raced.id);
    expect(feed.status).toBe("SUBSCRIBED");
    // Announcements of access changes as fast as the database commits them, for half a minute or so.
    const stream = spawnSql(
      stack.conninfo,
      "do $$ begin for i in 1..200000 loop perform pg_notify('kinnest_access', i::text); commit; end loop; end $$;",
    );
    try {
      await waitFor(
        () => (Number(sql(stack.conninfo, "select count(*) from pg_stat_activity where query like 'do $$ begin for i in 1..200000%'")) > 0 ? true : undefined),
        5000,
        "the announcements to start",
      );
      writeState(8);
      await waitFor(() => (feed.received.includes(8) ? true : undefined), 10_000, "the change among the announcements");
      // Received while the announcements still came.
      expect(stream.exitCode).toBeNull();
    } finally {
      sql(stack.conninfo, "select pg_cancel_backend(pid) from pg_stat_activity where query like 'do $$ begin for i in 1..200000%'");
      await stream.exited;
      await feed.channel.unsubscribe();
    }
  });

  it("decides again at once when a membership is taken away, holding the changes that race the decision", async () => {
    const ben2 = await signInWithCode(stack.url, stack.anonKey, "ben2");
    await joinHousehold(ben2, raced.invite_code);
    const leaving = await subscribe(ben2, raced.id);
    const staying = await subscribe(dana, raced.id);
    expect([leaving.status, staying.status]).toEqual(["SUBSCRIBED", "SUBSCRIBED"]);
    writeState(5);
    await waitFor(() => (leaving.received.includes(5) && staying.received.includes(5) ? true : undefined), 5000, "a change for both");

    // Every decision reads the sessions: locked, the decisions after the membership goes wait.
    const lock = await holdTableLock(stack.conninfo, "auth.sessions");
    let released = false;
    try {
      sql(stack.conninfo, `delete from public.household_members where household_id = '${raced.id}' and user_id = '${ben2.userId}'`);
      await waitFor(() => (waitingOn("auth.sessions") >= 1 ? true : undefined), 5000, "the decisions to wait");
      writeState(6);
      await lock.release();
      released = true;
      writeState(7);
      await waitFor(() => (staying.received.includes(7) ? true : undefined), 5000, "the changes after the membership went");
      expect(staying.received).toEqual([5, 6, 7]);
      expect(leaving.received).toEqual([5]);
    } finally {
      if (!released) await lock.release();
      await ben2.client.removeAllChannels();
      await staying.channel.unsubscribe();
    }
  });
});
