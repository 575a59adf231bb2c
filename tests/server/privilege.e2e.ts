// The data API logs in as a role that can do nothing but become anon, authenticated or
// service_role, as the hosted data API's authenticator; sign-in and the change queue have
// connections of their own.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startHouseholdStack, type HouseholdStack } from "../e2e/stack";
import { createHousehold, freePort, pushState, signInWithCode, sql, type SignedIn } from "./support";

let stack: HouseholdStack;
let ada: SignedIn;

beforeAll(async () => {
  stack = await startHouseholdStack({ port: await freePort() });
  ada = await signInWithCode(stack.url, stack.anonKey, "ada");
  const home = await createHousehold(ada, "Least privilege");
  expect((await pushState(ada, home.id, { a: 1 })).error).toBeNull();
}, 60_000);
afterAll(async () => {
  await stack?.stop();
});

function connections(): Map<string, Set<string>> {
  const rows = sql(
    stack.conninfo,
    "select application_name || '|' || usename from pg_stat_activity where application_name like 'kinnest-household-server%'",
  )
    .split("\n")
    .filter(Boolean);
  const byUse = new Map<string, Set<string>>();
  for (const row of rows) {
    const [use, user] = row.split("|");
    byUse.set(use, (byUse.get(use) ?? new Set()).add(user));
  }
  return byUse;
}

describe("database roles", () => {
  it("runs the data API as authenticator and sign-in and the change queue apart from it", () => {
    const byUse = connections();
    expect([...(byUse.get("kinnest-household-server data API") ?? [])]).toEqual(["authenticator"]);
    const owner = [...(byUse.get("kinnest-household-server auth") ?? [])];
    expect(owner).toHaveLength(1);
    expect(owner[0]).not.toBe("authenticator");
    expect(byUse.get("kinnest-household-server changes")?.size).toBe(1);
  });

  it("gives authenticator the three API roles and nothing else", () => {
    expect(
      sql(
        stack.conninfo,
        "select string_agg(r.rolname, ',' order by r.rolname) from pg_roles r " +
          "where r.rolname <> 'authenticator' and pg_has_role('authenticator', r.oid, 'member')",
      ),
    ).toBe("anon,authenticated,service_role");
    expect(
      sql(stack.conninfo, "select rolsuper, rolcreaterole, rolcreatedb, rolbypassrls, rolinherit from pg_roles where rolname = 'authenticator'"),
    ).toBe("f|f|f|f|f");
  });

  it("keeps the auth tables out of the data API's reach", () => {
    // Logged in as the data API is, before it becomes one of the three.
    const asAuthenticator = (query: string) => sql(`${stack.conninfo} user=authenticator`, query);
    expect(asAuthenticator("select current_user")).toBe("authenticator");
    expect(() => asAuthenticator("select count(*) from auth.users")).toThrow(/permission denied/);
    expect(() => asAuthenticator("select count(*) from auth.refresh_tokens")).toThrow(/permission denied/);
    expect(() => asAuthenticator("set role postgres")).toThrow(/permission denied/);
    expect(asAuthenticator(`select auth.session_alive('${crypto.randomUUID()}')`)).toBe("f");
  });

  it("finds a token's session only by its id as written, and refuses every other", () => {
    const asAuthenticator = (query: string) => sql(`${stack.conninfo} user=authenticator`, query);
    const live = JSON.parse(Buffer.from(ada.accessToken.split(".")[1], "base64url").toString()).session_id as string;
    for (const [id, alive] of [
      [live, true],
      [live.toUpperCase(), false],
      [` ${live}`, false],
      [live.replaceAll("-", ""), false],
      [crypto.randomUUID(), false],
      ["not-a-uuid", false],
      ["", false],
    ] as const) {
      expect(asAuthenticator(`select auth.session_alive('${id}')`), id).toBe(alive ? "t" : "f");
      const check = () => asAuthenticator(`select auth.require_session('${id}')`);
      if (alive) expect(check, id).not.toThrow();
      else expect(check, id).toThrow(/JWT session has ended/);
    }
    // API keys belong to no session.
    expect(() => asAuthenticator("select auth.require_session(null)")).not.toThrow();
  });
});
