// The data API's pool hands each request to the connection used last: requests that come one at a
// time (a family's few writes a second) keep to one database backend, whose plans and caches the
// earlier ones warmed, instead of going round every connection and meeting each one cold. Requests
// that come together still run on as many connections at once.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startHouseholdStack, type HouseholdStack } from "../e2e/stack";
import { createHousehold, freePort, holdTableLock, pushState, signInWithCode, sql, waitFor, type HouseholdRow, type SignedIn } from "./support";

const DATA_API = "kinnest-household-server data API";

let stack: HouseholdStack;
let ada: SignedIn;
let home: HouseholdRow;

beforeAll(async () => {
  stack = await startHouseholdStack({ port: await freePort() });
  ada = await signInWithCode(stack.url, stack.anonKey, "ada");
  home = await createHousehold(ada, "Pool");
}, 60_000);
afterAll(async () => {
  await stack?.stop();
});

/** The database's clock, as pg_stat_activity's times are written. */
function databaseNow(): string {
  return sql(stack.conninfo, "select clock_timestamp()::text");
}

/** The data API's backends that changed state (ran something) after `since`. */
function backendsUsedSince(since: string): number {
  return Number(
    sql(stack.conninfo, `select count(*) from pg_stat_activity where application_name = '${DATA_API}' and state_change > '${since}'`),
  );
}

describe("the data API's pool", () => {
  it("runs requests that come one at a time on one connection", async () => {
    // Whatever the stack's start and the sign-in left running has finished.
    expect((await pushState(ada, home.id, { n: 0 })).error).toBeNull();
    const since = databaseNow();
    for (let n = 1; n <= 20; n++) {
      // Reads and writes, each awaited before the next goes.
      if (n % 2) expect((await pushState(ada, home.id, { n })).error).toBeNull();
      else expect((await ada.client.from("household_state").select("state").eq("household_id", home.id).single()).data).toEqual({ state: { n: n - 1 } });
    }
    expect(backendsUsedSince(since)).toBe(1);
  });

  it("still runs requests that come together on several connections at once", async () => {
    const lock = await holdTableLock(stack.conninfo, "public.households");
    let reads: Promise<unknown>[] = [];
    try {
      // The client sends a query once it is awaited: each is started here.
      reads = Array.from({ length: 6 }, () => Promise.resolve(ada.client.from("households").select("name").eq("id", home.id).single()));
      // All six wait for the lock inside the database, each on a backend of its own.
      await waitFor(() => {
        const waiting = Number(
          sql(stack.conninfo, `select count(*) from pg_stat_activity where application_name = '${DATA_API}' and wait_event_type = 'Lock'`),
        );
        return waiting === 6 ? true : undefined;
      });
    } finally {
      await lock.release();
    }
    for (const read of await Promise.all(reads)) expect(read).toMatchObject({ data: { name: "Pool" }, error: null });
  });
});
