// The change queue the realtime feed reads: what a write leaves in it, looked at inside the
// writing transaction (which is rolled back, so the feed never sees it). An update's old row is
// queued as its key only, never as a second copy of the document.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startHouseholdStack, type HouseholdStack } from "../e2e/stack";
import { createHousehold, freePort, pushState, signInWithCode, sql, type HouseholdRow, type SignedIn } from "./support";

let stack: HouseholdStack;
let ada: SignedIn;
let home: HouseholdRow;

beforeAll(async () => {
  stack = await startHouseholdStack({ port: await freePort() });
  ada = await signInWithCode(stack.url, stack.anonKey, "ada");
  home = await createHousehold(ada, "Queued");
  expect((await pushState(ada, home.id, { members: [{ id: "m1", name: "Ada" }] })).error).toBeNull();
});
afterAll(async () => {
  await ada?.client.removeAllChannels();
  await stack?.stop();
});

/** The queued change a statement leaves: operation, whole new row, old row, as psql prints them. */
function queuedBy(statement: string) {
  const out = sql(
    stack.conninfo,
    null,
    `begin;\n${statement};\n` +
      "select json_build_object('op', op, 'record', record, 'old', old_record) from realtime.kinnest_changes " +
      "order by id desc limit 1;\nrollback;\n",
  );
  return JSON.parse(out.split("\n").filter(Boolean).at(-1)!) as {
    op: string;
    record: Record<string, unknown> | null;
    old: Record<string, unknown> | null;
  };
}

describe("the change queue", () => {
  it("holds an update as the whole new row and the old row's key only", () => {
    const queued = queuedBy(
      `update public.household_state set state = '{"members":[],"n":2}' where household_id = '${home.id}'`,
    );
    expect(queued.op).toBe("UPDATE");
    expect(queued.record).toMatchObject({ household_id: home.id, state: { members: [], n: 2 } });
    expect(queued.old).toEqual({ household_id: home.id });
  });

  it("holds a key of several columns whole", () => {
    // A published table of this transaction only, its key in another order than its columns.
    const queued = queuedBy(
      "create table public.capture_pairs (a int, b text, doc jsonb, primary key (b, a));\n" +
        "alter publication supabase_realtime add table public.capture_pairs;\n" +
        "select realtime.kinnest_attach_triggers();\n" +
        `insert into public.capture_pairs values (1, 'x', '{"big":true}');\n` +
        `update public.capture_pairs set doc = '{"big":false}'`,
    );
    expect(queued.op).toBe("UPDATE");
    expect(queued.record).toEqual({ a: 1, b: "x", doc: { big: false } });
    expect(queued.old).toEqual({ b: "x", a: 1 });
  });

  it("holds an insert without an old row and a deletion as the whole old row", () => {
    const deleted = queuedBy(`delete from public.household_state where household_id = '${home.id}'`);
    expect(deleted.op).toBe("DELETE");
    expect(deleted.record).toBeNull();
    expect(deleted.old).toMatchObject({ household_id: home.id, state: { members: [{ id: "m1", name: "Ada" }] } });

    const inserted = queuedBy(
      `delete from public.household_state where household_id = '${home.id}';\n` +
        `insert into public.household_state (household_id, state) values ('${home.id}', '{"n":3}')`,
    );
    expect(inserted.op).toBe("INSERT");
    expect(inserted.record).toMatchObject({ household_id: home.id, state: { n: 3 } });
    expect(inserted.old).toBeNull();
  });
});

describe("the stored document", () => {
  it("is written compressed with lz4, in the row and in its history", async () => {
    // Large enough to be compressed at all (values of more than about 2 KB).
    const members = Array.from({ length: 400 }, (_, i) => ({ id: `m${i}`, name: `Member ${i}`, note: "x".repeat(i % 40) }));
    expect((await pushState(ada, home.id, { members })).error).toBeNull();
    const row = sql(
      stack.conninfo,
      `select pg_column_compression(state) from public.household_state where household_id = '${home.id}'`,
    );
    const history = sql(
      stack.conninfo,
      `select pg_column_compression(state) from public.household_state_history where household_id = '${home.id}' ` +
        "order by id desc limit 1",
    );
    expect([row, history]).toEqual(["lz4", "lz4"]);
  });
});
