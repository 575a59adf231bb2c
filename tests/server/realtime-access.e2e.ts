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
  joinHousehold,
  pushState,
  signInWithCode,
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
