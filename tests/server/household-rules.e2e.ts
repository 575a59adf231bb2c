// The household rules of the schema, tried the way an attacker with an account would: what a failed
// insert gives away, joining without the code, what the creator may do and nobody else, the name
// limit, the document history, and the schema file itself (applied again, upgrading an old project,
// its helpers out of the data API's reach).
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startHouseholdStack, type HouseholdStack } from "../e2e/stack";
import {
  createHousehold,
  freePort,
  joinHousehold,
  newInviteCode,
  pushState,
  signInWithCode,
  sql,
  type HouseholdRow,
  type SignedIn,
} from "./support";

const repo = resolve(import.meta.dirname, "../..");
const schemaFile = readFileSync(resolve(repo, "supabase/schema-v2.sql"), "utf8");

let stack: HouseholdStack;
const db = (query: string) => sql(stack.conninfo, query);
const signIn = (name: string) => signInWithCode(stack.url, stack.anonKey, name);

beforeAll(async () => {
  stack = await startHouseholdStack({ port: await freePort() });
});
afterAll(async () => {
  await stack?.stop();
});

async function rawInsert(user: SignedIn, body: unknown) {
  const res = await fetch(`${stack.url}/rest/v1/households?select=*`, {
    method: "POST",
    headers: {
      apikey: stack.anonKey,
      authorization: `Bearer ${user.accessToken}`,
      "content-type": "application/json",
      prefer: "return=representation",
    },
    body: JSON.stringify(body),
  });
  return { status: res.status, body: (await res.json()) as { code?: string; message?: string } };
}

function countHouseholds(): number {
  return Number(db("select count(*) from public.households"));
}

async function members(user: SignedIn, householdId: string) {
  const { data, error } = await user.client
    .from("household_members")
    .select("user_id, email")
    .eq("household_id", householdId);
  expect(error).toBeNull();
  return (data ?? []) as Array<{ user_id: string; email: string }>;
}

async function lookUp(user: SignedIn, code: string) {
  return user.client.rpc("household_by_invite_code", { code }).maybeSingle();
}

async function upsertMembership(user: SignedIn, householdId: string) {
  return user.client
    .from("household_members")
    .upsert({ household_id: householdId, user_id: user.userId, role: "parent" }, { onConflict: "household_id,user_id" });
}

/** Subscribes `user` to the household's document changes; `states` collects what arrives. */
async function listen(user: SignedIn, householdId: string) {
  const states: unknown[] = [];
  const channel = user.client
    .channel(`household_state:${householdId}:${user.userId}`)
    .on(
      "postgres_changes",
      { event: "*", schema: "public", table: "household_state", filter: `household_id=eq.${householdId}` },
      (change) => states.push((change.new as { state?: unknown }).state),
    );
  await new Promise<void>((done) => channel.subscribe((status) => status === "SUBSCRIBED" && done()));
  return { states, stop: () => user.client.removeChannel(channel) };
}

describe("creating households gives nothing away", () => {
  let owner: SignedIn;
  let taken: HouseholdRow;
  beforeAll(async () => {
    owner = await signIn("owner");
    taken = await createHousehold(owner, "Taken");
  });

  it("answers a batch the same whether its codes or ids are taken or free, and stores none of it", async () => {
    const prober = await signIn("prober");
    const before = countHouseholds();
    const broken = { name: null };
    const batches: Array<[string, unknown[]]> = [
      ["a taken code", [{ name: "a", invite_code: taken.invite_code }, broken]],
      ["a free code", [{ name: "a", invite_code: newInviteCode() }, broken]],
      ["a taken id", [{ id: taken.id, name: "a", invite_code: newInviteCode() }, broken]],
      ["a free id", [{ id: "5a0e3c1e-8d0f-4a59-9d7c-0b2f7f4e9a11", name: "a", invite_code: newInviteCode() }, broken]],
    ];
    const answers = [];
    for (const [, batch] of batches) answers.push(await rawInsert(prober, batch));
    expect(new Set(answers.map((a) => JSON.stringify(a))).size).toBe(1);
    expect(answers[0].status).toBe(400);
    expect(countHouseholds()).toBe(before);
  });

  it("takes one household per request", async () => {
    const batcher = await signIn("batcher");
    const before = countHouseholds();
    const res = await rawInsert(batcher, [{ name: "One" }, { name: "Two" }]);
    expect(res.status).toBe(400);
    expect(res.body.message).toBe("Create one household at a time.");
    expect(countHouseholds()).toBe(before);
    // One row in an array is one household.
    expect((await rawInsert(batcher, [{ name: "One" }])).status).toBe(201);
  });

  it("chooses id, code and creator itself", async () => {
    const chooser = await signIn("chooser");
    const res = await rawInsert(chooser, {
      id: taken.id,
      name: "Mine",
      invite_code: taken.invite_code,
      created_by: owner.userId,
    });
    expect(res.status).toBe(201);
    const [row] = res.body as unknown as Array<HouseholdRow & { created_by: string }>;
    expect(row.id).not.toBe(taken.id);
    expect(row.invite_code).not.toBe(taken.invite_code);
    expect(row.invite_code).toMatch(/^[A-HJ-NP-Z2-9]{6}$/);
    expect(row.created_by).toBe(chooser.userId);
    expect(db(`select name from public.households where id = '${taken.id}'`)).toBe("Taken");
  });

  it("lets one user create at most 10 households a day", async () => {
    const busy = await signIn("busy");
    for (let i = 0; i < 10; i++) expect((await rawInsert(busy, { name: `H${i}` })).status).toBe(201);
    const refused = await rawInsert(busy, { name: "Eleventh" });
    expect(refused.status).toBe(429);
    expect(refused.body.message).toBe("Too many new households today. Try again tomorrow.");
    // Others are not held up.
    expect((await rawInsert(await signIn("calm"), { name: "Calm" })).status).toBe(201);
  });

  it.each([
    ["100 characters", 100, 201],
    ["101 characters", 101, 400],
    ["100 characters beyond the basic plane", 100, 201],
  ])("takes a name of %s: %s", async (what, length, status) => {
    const user = await signIn("namer");
    const name = what.includes("plane") ? "👪".repeat(length) : "n".repeat(length);
    const res = await rawInsert(user, { name });
    expect(res.status).toBe(status);
    if (status === 400) expect(res.body.code).toBe("23514");
  });
});

describe("joining takes the code, once", () => {
  let owner: SignedIn;
  let home: HouseholdRow;
  beforeAll(async () => {
    owner = await signIn("host");
    home = await createHousehold(owner, "Hosts");
  });

  it("refuses a member who left until the code is presented again", async () => {
    const guest = await signIn("guest");
    expect((await joinHousehold(guest, home.invite_code))?.id).toBe(home.id);
    const left = await guest.client
      .from("household_members")
      .delete()
      .eq("household_id", home.id)
      .eq("user_id", guest.userId);
    expect(left.error).toBeNull();
    const back = await upsertMembership(guest, home.id);
    expect(back.status).toBe(403);
    expect(back.error?.code).toBe("42501");
    expect((await joinHousehold(guest, home.invite_code))?.id).toBe(home.id);
    expect(await members(owner, home.id)).toHaveLength(2);
  });

  it("uses a look-up up with one join", async () => {
    const visitor = await signIn("visitor");
    expect((await lookUp(visitor, home.invite_code)).data).toMatchObject({ id: home.id });
    expect((await upsertMembership(visitor, home.id)).error).toBeNull();
    await visitor.client.from("household_members").delete().eq("household_id", home.id).eq("user_id", visitor.userId);
    expect((await upsertMembership(visitor, home.id)).status).toBe(403);
  });

  it("lets a look-up expire after 10 minutes", async () => {
    const late = await signIn("late");
    expect((await lookUp(late, home.invite_code)).data).toMatchObject({ id: home.id });
    db(`update public.household_invite_grants set granted_at = now() - interval '11 minutes' where user_id = '${late.userId}'`);
    expect((await upsertMembership(late, home.id)).status).toBe(403);
    db(`update public.household_invite_grants set granted_at = now() - interval '9 minutes' where user_id = '${late.userId}'`);
    expect((await upsertMembership(late, home.id)).error).toBeNull();
  });
});

describe("the creator manages the household", () => {
  let creator: SignedIn;
  let member: SignedIn;
  let other: SignedIn;
  let home: HouseholdRow;
  beforeAll(async () => {
    [creator, member, other] = await Promise.all(["creator", "member", "other"].map(signIn));
    home = await createHousehold(creator, "Managed");
    await joinHousehold(member, home.invite_code);
    await pushState(creator, home.id, { note: "ours" });
  });

  it("lists the members with their addresses; a member sees only their own row", async () => {
    const seen = await members(creator, home.id);
    expect(seen.map((m) => m.email).sort()).toEqual([creator.email, member.email].sort());
    expect(await members(member, home.id)).toEqual([{ user_id: member.userId, email: member.email }]);
    expect(await members(other, home.id)).toEqual([]);
  });

  it("refuses others removing members, renewing the code or deleting the household", async () => {
    const removal = await member.client
      .from("household_members")
      .delete()
      .eq("household_id", home.id)
      .eq("user_id", creator.userId);
    expect(removal.error).toBeNull();
    for (const who of [member, other]) {
      const renewal = await who.client.rpc("renew_invite_code", { household: home.id });
      expect(renewal.status).toBe(403);
      expect(renewal.error?.message).toBe("Only the household's creator can make a new invite code.");
      const deletion = await who.client.from("households").delete().eq("id", home.id);
      expect(deletion.error).toBeNull();
    }
    expect(db(`select count(*) from public.household_members where household_id = '${home.id}'`)).toBe("2");
    expect(db(`select invite_code from public.households where id = '${home.id}'`)).toBe(home.invite_code);
  });

  it("removes a member, who then no longer reads the document nor hears of its changes", async () => {
    const memberHears = await listen(member, home.id);
    const creatorHears = await listen(creator, home.id);
    const removal = await creator.client
      .from("household_members")
      .delete()
      .eq("household_id", home.id)
      .eq("user_id", member.userId);
    expect(removal.error).toBeNull();
    expect((await members(creator, home.id)).map((m) => m.user_id)).toEqual([creator.userId]);
    const read = await member.client.from("household_state").select("state").eq("household_id", home.id);
    expect(read.data).toEqual([]);
    expect((await upsertMembership(member, home.id)).status).toBe(403);
    // The creator's own subscription marks when the change has been passed on.
    await pushState(creator, home.id, { note: "after the removal" });
    await expect.poll(() => creatorHears.states, { timeout: 5000 }).toContainEqual({ note: "after the removal" });
    expect(memberHears.states).not.toContainEqual({ note: "after the removal" });
    await memberHears.stop();
    await creatorHears.stop();
  });

  it("renews the code: the old one finds nothing, a pending look-up with it no longer joins", async () => {
    const pending = await signIn("pending");
    expect((await lookUp(pending, home.invite_code)).data).toMatchObject({ id: home.id });
    const renewal = await creator.client.rpc("renew_invite_code", { household: home.id });
    expect(renewal.error).toBeNull();
    const [renewed] = renewal.data as HouseholdRow[];
    expect(renewed).toMatchObject({ id: home.id, name: "Managed" });
    expect(renewed.invite_code).toMatch(/^[A-HJ-NP-Z2-9]{6}$/);
    expect(renewed.invite_code).not.toBe(home.invite_code);
    expect((await upsertMembership(pending, home.id)).status).toBe(403);
    expect(await joinHousehold(member, home.invite_code)).toBeNull();
    expect((await joinHousehold(member, renewed.invite_code))?.id).toBe(home.id);
  });

  it("deletes the household with its members, document and history", async () => {
    const doomedOwner = await signIn("doomed");
    const doomed = await createHousehold(doomedOwner, "Doomed");
    await pushState(doomedOwner, doomed.id, { v: 1 });
    await pushState(doomedOwner, doomed.id, { v: 2 });
    const deletion = await doomedOwner.client.from("households").delete().eq("id", doomed.id);
    expect(deletion.error).toBeNull();
    expect(deletion.status).toBe(204);
    const left = db(
      `select (select count(*) from public.households where id = '${doomed.id}') || '/' || ` +
        `(select count(*) from public.household_members where household_id = '${doomed.id}') || '/' || ` +
        `(select count(*) from public.household_state where household_id = '${doomed.id}') || '/' || ` +
        `(select count(*) from public.household_state_history where household_id = '${doomed.id}')`,
    );
    expect(left).toBe("0/0/0/0");
  });
});

describe("the document history", () => {
  let ada: SignedIn;
  let ben: SignedIn;
  let eve: SignedIn;
  let home: HouseholdRow;
  beforeAll(async () => {
    [ada, ben, eve] = await Promise.all(["ada", "ben", "eve"].map(signIn));
    home = await createHousehold(ada, "Historians");
    await joinHousehold(ben, home.invite_code);
  });

  async function history(user: SignedIn, householdId = home.id) {
    const { data, error } = await user.client
      .from("household_state_history")
      .select("id, saved_at, author_email, device, state")
      .eq("household_id", householdId);
    expect(error).toBeNull();
    const entries = (data ?? []) as Array<{ id: number; author_email: string; device: string; state: { v: number } }>;
    return entries.sort((a, b) => a.id - b.id);
  }

  it("keeps each different document with its author and device, readable by members only", async () => {
    await pushState(ada, home.id, { v: 1 });
    await pushState(ben, home.id, { v: 2 });
    await pushState(ada, home.id, { v: 2 }); // the same document pushed back: no new entry
    const entries = await history(ben);
    expect(entries.map((e) => [e.state.v, e.author_email])).toEqual([
      [1, ada.email],
      [2, ben.email],
    ]);
    expect(entries[0].device).toMatch(/node/i);
    expect(await history(eve)).toEqual([]);
    const write = await ben.client.from("household_state_history").insert({ household_id: home.id, state: {} });
    expect(write.error?.code).toBe("42501");
  });

  it("restores an earlier document as a new push that the other member receives", async () => {
    const received: unknown[] = [];
    const channel = ben.client
      .channel(`household_state:${home.id}`)
      .on(
        "postgres_changes",
        { event: "*", schema: "public", table: "household_state", filter: `household_id=eq.${home.id}` },
        (change) => received.push((change.new as { state?: unknown }).state),
      );
    await new Promise<void>((done) => channel.subscribe((status) => status === "SUBSCRIBED" && done()));
    const first = (await history(ada)).find((e) => e.state.v === 1)!;
    const { data } = await ada.client.from("household_state_history").select("state").eq("id", first.id).single();
    expect((await pushState(ada, home.id, (data as { state: unknown }).state)).error).toBeNull();
    await expect.poll(() => received, { timeout: 5000 }).toContainEqual({ v: 1 });
    expect((await history(ben)).map((e) => e.state.v)).toEqual([1, 2, 1]);
    await ben.client.removeChannel(channel);
  });

  it("keeps the last 100 documents and none older than 30 days", async () => {
    const keeper = await signIn("keeper");
    const kept = await createHousehold(keeper, "Keepers");
    for (let v = 1; v <= 105; v++) await pushState(keeper, kept.id, { v });
    const entries = await history(keeper, kept.id);
    expect(entries).toHaveLength(100);
    expect(Math.min(...entries.map((e) => e.state.v))).toBe(6);
    db(`update public.household_state_history set saved_at = now() - interval '31 days' where household_id = '${kept.id}' and (state->>'v')::int < 50`);
    await pushState(keeper, kept.id, { v: 106 });
    const after = await history(keeper, kept.id);
    expect(Math.min(...after.map((e) => e.state.v))).toBe(50);
    expect(after).toHaveLength(57);
  });
});

describe("the schema file", () => {
  it("applies again on the running database without an error, keeping the data", async () => {
    const user = await signIn("again");
    const home = await createHousehold(user, "Again");
    sql(stack.conninfo, null, schemaFile);
    sql(stack.conninfo, null, schemaFile);
    expect(db(`select name from public.households where id = '${home.id}'`)).toBe("Again");
  });

  it("applies twice in a row on a fresh database", () => {
    const fresh = `fresh_${process.pid}`;
    db(`create database ${fresh}`);
    const conninfo = stack.conninfo.replace("dbname=kinnest", `dbname=${fresh}`);
    sql(conninfo, null, readFileSync(resolve(repo, "server/bootstrap.sql"), "utf8"));
    sql(conninfo, null, schemaFile);
    sql(conninfo, null, schemaFile);
    expect(sql(conninfo, "select count(*) from pg_policies where schemaname = 'public'")).toBe("11");
  });

  it("brings a project of the earlier version up to date with its data", () => {
    const legacy = `legacy_${process.pid}`;
    db(`create database ${legacy}`);
    const conninfo = stack.conninfo.replace("dbname=kinnest", `dbname=${legacy}`);
    sql(conninfo, null, readFileSync(resolve(repo, "server/bootstrap.sql"), "utf8"));
    sql(conninfo, null, readFileSync(resolve(import.meta.dirname, "fixtures/schema-before-household-rules.sql"), "utf8"));
    sql(
      conninfo,
      null,
      `insert into auth.users (id, email) values ('11111111-1111-4111-8111-111111111111', 'old@example.com');
       insert into public.households (id, name, invite_code, created_by)
         values ('22222222-2222-4222-8222-222222222222', repeat('n', 150), 'ABCDEF', '11111111-1111-4111-8111-111111111111');
       insert into public.household_members (household_id, user_id)
         values ('22222222-2222-4222-8222-222222222222', '11111111-1111-4111-8111-111111111111');
       insert into public.household_state (household_id, state, updated_by)
         values ('22222222-2222-4222-8222-222222222222', '{"kept":true}', '11111111-1111-4111-8111-111111111111');`,
    );
    sql(conninfo, null, schemaFile);
    expect(sql(conninfo, "select char_length(name) || ' ' || invite_code from public.households")).toBe("100 ABCDEF");
    expect(sql(conninfo, "select email from public.household_members")).toBe("old@example.com");
    expect(sql(conninfo, "select state::text || ' ' || author_email from public.household_state_history")).toBe(
      '{"kept": true} old@example.com',
    );
    expect(
      sql(conninfo, "select count(*) from pg_proc p join pg_namespace n on n.oid = p.pronamespace where n.nspname = 'public' and p.proname in ('is_household_member', 'may_join_household')"),
    ).toBe("0");
  });

  it("keeps its helpers out of the data API", async () => {
    const user = await signIn("caller");
    const home = await createHousehold(user, "Helpers");
    for (const [name, args] of [
      ["is_household_member", { hid: home.id }],
      ["may_join_household", { hid: home.id }],
      ["is_household_creator", { hid: home.id }],
      ["fresh_invite_code", {}],
    ] as const) {
      const res = await user.client.rpc(name, args);
      expect(res.status, name).toBe(404);
      expect(res.error?.code, name).toBe("PGRST202");
      const inPrivate = await user.client.schema("private").rpc(name, args);
      expect(inPrivate.status, name).toBe(406);
    }
    // Among the functions of the exposed schema, only the two the page calls run as their owner.
    expect(
      db("select string_agg(p.proname, ',' order by p.proname) from pg_proc p join pg_namespace n on n.oid = p.pronamespace where n.nspname = 'public' and p.prosecdef"),
    ).toBe("household_by_invite_code,renew_invite_code");
  });
});
