// The data API as the page calls it, row-level security with three users in two households, the
// invite-code throttle, and bad input.
import { execFileSync } from "node:child_process";
import { request as httpRequest } from "node:http";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startHouseholdStack, type HouseholdStack } from "../e2e/stack";
import {
  createHousehold,
  freePort,
  joinHousehold,
  newClient,
  pushState,
  signInWithCode,
  type HouseholdRow,
  type SignedIn,
} from "./support";

let stack: HouseholdStack;
let ada: SignedIn; // creates household A
let ben: SignedIn; // joins household A
let cy: SignedIn; // creates household B
let homeA: HouseholdRow;
let homeB: HouseholdRow;

function sql(query: string): string {
  const args = ["-X", "-tA", "-d", stack.conninfo, "-c", query];
  const asRoot = process.getuid?.() === 0;
  return execFileSync(asRoot ? "runuser" : "psql", asRoot ? ["-u", "postgres", "--", "psql", ...args] : args, {
    encoding: "utf8",
  }).trim();
}

beforeAll(async () => {
  stack = await startHouseholdStack({ port: await freePort() });
  [ada, ben, cy] = await Promise.all(
    ["ada", "ben", "cy"].map((n) => signInWithCode(stack.url, stack.anonKey, n)),
  );
  homeA = await createHousehold(ada, "Lovelace");
  homeB = await createHousehold(cy, "Other family");
});
afterAll(async () => {
  await stack?.stop();
});

describe("the page's calls", () => {
  it("creates a household and reads it back as one object", () => {
    expect(homeA.name).toBe("Lovelace");
    expect(homeA.invite_code).toMatch(/^[A-HJ-NP-Z2-9]{6}$/);
    expect(homeA.id).toMatch(/^[0-9a-f-]{36}$/);
  });

  it("joins with a code typed in lower case with spaces, twice, keeping one membership", async () => {
    const typed = `  ${homeA.invite_code.toLowerCase()} `;
    expect((await joinHousehold(ben, typed))?.id).toBe(homeA.id);
    expect((await joinHousehold(ben, typed))?.id).toBe(homeA.id);
    const { data } = await ben.client.from("household_members").select("*").eq("user_id", ben.userId);
    expect(data).toHaveLength(1);
    expect(data?.[0]).toMatchObject({ household_id: homeA.id, role: "parent" });
  });

  it("looks a user's household up through the membership table", async () => {
    const member = await ben.client
      .from("household_members")
      .select("household_id")
      .eq("user_id", ben.userId)
      .limit(1)
      .maybeSingle();
    expect(member.error).toBeNull();
    const household = await ben.client
      .from("households")
      .select("*")
      .eq("id", (member.data as { household_id: string }).household_id)
      .single();
    expect(household.data).toMatchObject({ id: homeA.id, name: "Lovelace" });
  });

  it("upserts and pulls the state document; the first upsert inserts, later ones update", async () => {
    const first = await pushState(ada, homeA.id, { members: [{ id: "m1", name: "Ada" }] });
    expect(first.error).toBeNull();
    expect(first.status).toBe(201);
    const second = await pushState(ben, homeA.id, { members: [], note: "ünïcødé ✓" });
    expect(second.error).toBeNull();
    expect(second.status).toBe(200);
    const pulled = await ada.client
      .from("household_state")
      .select("state")
      .eq("household_id", homeA.id)
      .maybeSingle();
    expect(pulled.data).toEqual({ state: { members: [], note: "ünïcødé ✓" } });
    expect(sql(`select updated_by from public.household_state where household_id = '${homeA.id}'`)).toBe(
      ben.userId,
    );
  });

  it("finds no household for an unknown code", async () => {
    expect(await joinHousehold(cy, "ZZZZZZ")).toBeNull();
  });

  it("leaves a household; leaving twice succeeds twice", async () => {
    const dee = await signInWithCode(stack.url, stack.anonKey, "dee");
    await joinHousehold(dee, homeA.invite_code);
    for (let i = 0; i < 2; i++) {
      const res = await dee.client
        .from("household_members")
        .delete()
        .eq("household_id", homeA.id)
        .eq("user_id", dee.userId);
      expect(res.error).toBeNull();
      expect(res.status).toBe(204);
    }
    const state = await dee.client.from("household_state").select("state").eq("household_id", homeA.id);
    expect(state.data).toEqual([]);
  });

  it("answers 406 for an object request that matches no row", async () => {
    const res = await ada.client.from("households").select("*").eq("id", homeB.id).single();
    expect(res.status).toBe(406);
    expect(res.error?.code).toBe("PGRST116");
  });

  it("gives a household the database's own code and id, not the ones the client sends", async () => {
    const fay = await signInWithCode(stack.url, stack.anonKey, "fay");
    const sentId = "0b7a6a52-1e8b-4c83-a0c5-4c1a4f1b2f00";
    const res = await fay.client
      .from("households")
      .insert({ id: sentId, name: "Clash", invite_code: homeA.invite_code })
      .select()
      .single();
    expect(res.error).toBeNull();
    expect(res.status).toBe(201);
    const row = res.data as HouseholdRow;
    expect(row.invite_code).toMatch(/^[A-HJ-NP-Z2-9]{6}$/);
    expect(row.invite_code).not.toBe(homeA.invite_code);
    expect(row.id).not.toBe(sentId);
  });
});

describe("row-level security", () => {
  it("keeps another household's state from reading and writing", async () => {
    const read = await cy.client.from("household_state").select("state").eq("household_id", homeA.id);
    expect(read.data).toEqual([]);
    const write = await pushState(cy, homeA.id, { stolen: true });
    expect(write.status).toBe(403);
    expect(write.error?.code).toBe("42501");
    expect(sql(`select state::text from public.household_state where household_id = '${homeA.id}'`)).not.toContain(
      "stolen",
    );
  });

  it("lists only the households one belongs to", async () => {
    const { data } = await cy.client.from("households").select("*");
    expect((data ?? []).map((h) => h.id)).toEqual([homeB.id]);
    const anon = await newClient(stack.url, stack.anonKey).from("households").select("*");
    expect(anon.error?.code).toBe("42501");
    expect(anon.status).toBe(401);
  });

  it("refuses joining without having presented the code", async () => {
    const res = await cy.client
      .from("household_members")
      .upsert({ household_id: homeA.id, user_id: cy.userId, role: "parent" }, { onConflict: "household_id,user_id" });
    expect(res.status).toBe(403);
    expect(res.error?.code).toBe("42501");
  });

  it("refuses adding someone else as a member", async () => {
    const res = await ada.client
      .from("household_members")
      .insert({ household_id: homeA.id, user_id: cy.userId, role: "parent" });
    expect(res.error?.code).toBe("42501");
  });

  it("leaves other members' rows alone on delete", async () => {
    const res = await cy.client
      .from("household_members")
      .delete()
      .eq("household_id", homeA.id)
      .eq("user_id", ben.userId);
    expect(res.error).toBeNull();
    expect(sql(`select count(*) from public.household_members where household_id = '${homeA.id}'`)).toBe("2");
  });

  it("throttles invite-code guessing after 10 failures in 10 minutes", async () => {
    const eve = await signInWithCode(stack.url, stack.anonKey, "eve");
    for (let i = 0; i < 10; i++) {
      expect(await joinHousehold(eve, `QQQQ${"23456789ABCDEFGH"[i]}2`)).toBeNull();
    }
    await expect(joinHousehold(eve, homeA.invite_code)).rejects.toThrow(
      "Too many attempts. Try again in a few minutes.",
    );
    expect(sql(`select count(*) from public.household_members where user_id = '${eve.userId}'`)).toBe("0");
    // Another user is not affected.
    expect((await joinHousehold(cy, homeB.invite_code))?.id).toBe(homeB.id);
  });
});

describe("each request one transaction", () => {
  const call = (token: string, method: string, path: string, body?: unknown, extra: Record<string, string> = {}) =>
    fetch(`${stack.url}/rest/v1/${path}`, {
      method,
      headers: { apikey: stack.anonKey, authorization: `Bearer ${token}`, "content-type": "application/json", ...extra },
      body: body === undefined ? undefined : JSON.stringify(body),
    });

  it("refuses every call of a token whose session has ended, and stores nothing", async () => {
    const fay = await signInWithCode(stack.url, stack.anonKey, "fay");
    const home = await createHousehold(fay, "Fay's");
    expect((await pushState(fay, home.id, { kept: true })).error).toBeNull();
    sql(`delete from auth.sessions where user_id = '${fay.userId}'`);
    const households = () => sql(`select count(*) from public.households where created_by = '${fay.userId}'`);
    for (const [what, method, path, body, extra] of [
      ["a read", "GET", `household_state?select=state&household_id=eq.${home.id}`, undefined, {}],
      ["an upsert", "POST", "household_state?on_conflict=household_id", { household_id: home.id, state: { lost: true }, updated_by: fay.userId }, { prefer: "resolution=merge-duplicates" }],
      ["an insert answered as one object", "POST", "households?select=*", { name: "Second" }, { prefer: "return=representation", accept: "application/vnd.pgrst.object+json" }],
      ["a delete", "DELETE", `household_members?user_id=eq.${fay.userId}`, undefined, {}],
      ["a function", "POST", "rpc/household_by_invite_code", { code: home.invite_code }, {}],
    ] as const) {
      const res = await call(fay.accessToken, method, path, body, extra);
      expect(res.status, what).toBe(401);
      expect((await res.json()).code, what).toBe("PGRST301");
    }
    expect(sql(`select state::text from public.household_state where household_id = '${home.id}'`)).toBe('{"kept": true}');
    expect(households()).toBe("1");
    expect(sql(`select count(*) from public.household_members where user_id = '${fay.userId}'`)).toBe("1");
  });

  it("leaves nothing of a failed request to the next one on the same connection", async () => {
    // More requests than the server has connections, a refused write, a failing statement and an
    // allowed write in turn: no role, claims or open transaction carries over.
    const answers = await Promise.all(
      Array.from({ length: 12 }, async (_, i) => {
        const stolen = await pushState(cy, homeA.id, { stolen: i });
        const broken = await call(ada.accessToken, "GET", "households?id=eq.not-a-uuid");
        const mine = await pushState(ada, homeA.id, { round: i });
        const read = await cy.client.from("household_state").select("household_id");
        return [stolen.status, broken.status, mine.error?.message ?? "stored", (read.data ?? []).map((r) => r.household_id)];
      }),
    );
    for (const [stolen, broken, mine, cyReads] of answers) {
      expect(stolen).toBe(403);
      expect(broken).toBe(400);
      expect(mine).toBe("stored");
      expect(cyReads).not.toContain(homeA.id);
    }
    expect(sql(`select state::text from public.household_state where household_id = '${homeA.id}'`)).toMatch(/^\{"round": \d+\}$/);
  });

  it("answers right past the statements a connection keeps prepared", async () => {
    // Each limit is a statement of its own: more than all connections together keep.
    const limits = Array.from({ length: 1000 }, (_, i) => i + 1);
    for (let i = 0; i < limits.length; i += 20) {
      const answers = await Promise.all(
        limits.slice(i, i + 20).map(async (limit) => {
          const res = await call(ada.accessToken, "GET", `households?select=id&limit=${limit}`);
          return [res.status, await res.json()];
        }),
      );
      for (const [status, rows] of answers) {
        expect(status).toBe(200);
        expect(rows).toEqual([{ id: homeA.id }]);
      }
    }
    expect((await pushState(ada, homeA.id, { after: "many" })).error).toBeNull();
  });
});

describe("a row's values taken from the body as they stand", () => {
  // Every column type the server binds straight from a member, and two it leaves to the record
  // reader; `sent` records the statement that stored the row.
  beforeAll(() => {
    sql(`create table public.typed_values (
      k text primary key, u uuid, t text, v varchar(5), d date, ts timestamp, tz timestamptz,
      n numeric(8, 2), b boolean, j json, jb jsonb, i int4, arr text[], sent text);
    create function public.typed_values_sent() returns trigger language plpgsql as $$
      begin new.sent := current_query(); return new; end $$;
    create trigger typed_values_sent before insert or update on public.typed_values
      for each row execute function public.typed_values_sent();
    grant select, insert, update on public.typed_values to authenticated;`);
  });
  afterAll(() => {
    sql("drop table public.typed_values; drop function public.typed_values_sent()");
  });

  const post = (body: string, prefer = "return=minimal") =>
    fetch(`${stack.url}/rest/v1/typed_values`, {
      method: "POST",
      headers: { apikey: stack.anonKey, authorization: `Bearer ${ada.accessToken}`, "content-type": "application/json", prefer },
      body,
    });
  const literal = (text: string) => `'${text.replace(/'/g, "''")}'`;
  // A row as text, each column as its own literal (NULL for null), json's text as it was stored.
  const columns = ["k", "u", "t", "v", "d", "ts", "tz", "n", "b", "j", "jb", "i", "arr"];
  const asText = (row: string) => `format('${columns.map(() => "%L").join("|")}', ${columns.map((c) => `${row}.${c}`).join(", ")})`;
  // What the database's own record reader makes of a body, and what was stored from it.
  const populated = (body: string) =>
    sql(`select ${asText("r")} from jsonb_populate_record(null::public.typed_values, ${literal(body)}::jsonb) r`);
  const stored = (k: string) => sql(`select ${asText("t")} from public.typed_values t where k = ${literal(k)}`);
  const sentFor = (k: string) => sql(`select sent from public.typed_values where k = ${literal(k)}`);

  it.each([
    ["every type, escapes undone", String.raw`{"u":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","t":"Zo\u00EB \ud834\udd1e \\ \" \/ \b\f\n\r\t ☃","v":"abc  ","d":"2026-02-28","ts":"2026-12-21 07:00","tz":"2026-12-21T07:00:00+09:00","n":12.5,"b":true,"j":{"b":1, "a":[1,2.50]},"jb":{"b":1,"a":{"x":null},"b":2}}`, "values"],
    ["nulls for every type", `{"u":null,"t":null,"v":null,"d":null,"ts":null,"tz":null,"n":null,"b":null,"j":null,"jb":null}`, "values"],
    ["texts a type reads, a name given twice", `{"b":"yes","t":false,"n":-1.5e2,"tz":"epoch","t":"last","jb":"a string"}`, "values"],
    ["scalars for the documents", `{"j":12.50,"jb":1e2,"n":"7.125"}`, "values"],
    ["numbers and arrays for other types", `{"i":12,"arr":["a","b"],"t":12.0}`, "jsonb_populate_record"],
    ["an object for a text", `{"t":{"x":[1, "y"]}}`, "jsonb_populate_record"],
  ])("stores %s as the record reader reads them", async (_what, body, path) => {
    const k = `case-${Math.random().toString(36).slice(2)}`;
    const withKey = `{"k":${JSON.stringify(k)},${body.slice(1)}`;
    const res = await post(withKey);
    expect(res.status, await res.clone().text()).toBe(201);
    expect(stored(k)).toBe(populated(withKey));
    expect(sentFor(k)).toContain(path === "values" ? ") values ($1::" : "jsonb_populate_record(");
  });

  // The database's own answer to the same body read by its record reader.
  function recordReadersError(body: string): { code: string; message: string } {
    const args = ["-X", "-tA", "-v", "VERBOSITY=verbose", "-d", stack.conninfo, "-c",
      `insert into public.typed_values select * from jsonb_populate_record(null::public.typed_values, ${literal(body)}::jsonb)`];
    const asRoot = process.getuid?.() === 0;
    try {
      execFileSync(asRoot ? "runuser" : "psql", asRoot ? ["-u", "postgres", "--", "psql", ...args] : args, { encoding: "utf8", stdio: "pipe" });
    } catch (e) {
      const m = /ERROR: {2}([0-9A-Z]{5}): (.*)/.exec(String((e as { stderr?: string }).stderr));
      if (m) return { code: m[1], message: m[2] };
    }
    throw new Error(`no error for ${body}`);
  }

  it.each([
    ["a malformed uuid", `{"k":"e1","u":"not-a-uuid"}`],
    ["a day that does not exist", `{"k":"e2","d":"2026-02-30"}`],
    ["a text too long for its column", `{"k":"e3","v":"toolong"}`],
    ["a number too large for its column", `{"k":"e4","n":1e9}`],
    ["a word that is no boolean", `{"k":"e5","b":"maybe"}`],
    ["the NUL character in a text", String.raw`{"k":"e6","t":"a\u0000b"}`],
    ["the NUL character in a document", String.raw`{"k":"e7","jb":{"a":"\u0000"}}`],
    ["a missing key", `{"t":"no key"}`],
  ])("refuses %s with the database's own error", async (_what, body) => {
    const res = await post(body);
    const answer = await res.json();
    const expected = recordReadersError(body);
    expect(res.status).toBe(400);
    expect({ code: answer.code, message: answer.message }).toEqual(expected);
  });

  it("updates a row it stores again, answering with the stored row", async () => {
    const first = await post(`{"k":"again","t":"one","jb":[1]}`, "return=representation,resolution=merge-duplicates");
    expect(first.status).toBe(201);
    const second = await post(`{"k":"again","t":"two","jb":{"n":2}}`, "return=representation,resolution=merge-duplicates");
    expect(second.status).toBe(200);
    expect(await second.json()).toEqual([expect.objectContaining({ k: "again", t: "two", jb: { n: 2 } })]);
  });
});

describe("bad input", () => {
  const headers = () => ({
    apikey: stack.anonKey,
    authorization: `Bearer ${ada.accessToken}`,
    "content-type": "application/json",
  });
  const countRows = () => sql("select (select count(*) from public.households) || '/' || (select count(*) from public.household_members)");

  it.each([
    ["malformed JSON", "POST", "/rest/v1/households", "{not json", 400, "PGRST102"],
    ["an unknown table", "GET", "/rest/v1/secrets?select=*", undefined, 404, "PGRST205"],
    ["an unknown column in a filter", "GET", "/rest/v1/households?nope=eq.1", undefined, 400, "42703"],
    ["an unknown column in select", "GET", "/rest/v1/households?select=id,nope", undefined, 400, "42703"],
    ["an unknown column in the body", "POST", "/rest/v1/households", '{"name":"x","invite_code":"ABCDEF","evil":1}', 400, "PGRST204"],
    ["an injection in a filter value", "GET", `/rest/v1/households?invite_code=eq.${encodeURIComponent("x' or '1'='1")}`, undefined, 200, null],
    ["an injection in a column name", "GET", `/rest/v1/households?${encodeURIComponent('id" = id or "1')}=eq.1`, undefined, 400, "PGRST100"],
    ["an injection in select", "GET", `/rest/v1/households?select=${encodeURIComponent("id,(select email from auth.users)")}`, undefined, 400, "PGRST100"],
    ["an injection in on_conflict", "POST", `/rest/v1/households?on_conflict=${encodeURIComponent("id) do nothing; drop table x; --")}`, '{"name":"x"}', 400, "42703"],
    ["an unsupported operator", "GET", "/rest/v1/households?name=like.*", undefined, 400, "PGRST100"],
    ["a malformed uuid", "GET", "/rest/v1/households?id=eq.not-a-uuid", undefined, 400, "22P02"],
    ["an unsupported method", "PATCH", "/rest/v1/households?id=eq.1", '{"name":"x"}', 400, "PGRST100"],
    ["a delete without filter", "DELETE", "/rest/v1/household_members", undefined, 400, "21000"],
    ["another schema", "GET", "/rest/v1/households", undefined, 406, "PGRST106"],
  ])("answers %s clearly and changes nothing", async (what, method, path, body, status, code) => {
    const before = countRows();
    const extra: Record<string, string> = what === "another schema" ? { "accept-profile": "auth" } : {};
    const res = await fetch(`${stack.url}${path}`, { method, headers: { ...headers(), ...extra }, body });
    expect(res.status).toBe(status);
    const json = await res.json();
    if (code) {
      expect(json.code).toBe(code);
      expect(json.message.length).toBeGreaterThan(5);
    } else {
      expect(json).toEqual([]);
    }
    expect(countRows()).toBe(before);
  });

  it("refuses a body over 5 MiB with 413", async () => {
    const state = { blob: "x".repeat(5 * 1024 * 1024 + 10) };
    const res = await fetch(`${stack.url}/rest/v1/household_state?on_conflict=household_id`, {
      method: "POST",
      headers: { ...headers(), prefer: "resolution=merge-duplicates" },
      body: JSON.stringify({ household_id: homeA.id, state, updated_by: ada.userId }),
    });
    expect(res.status).toBe(413);
    expect(sql(`select length(state::text) < 1000 from public.household_state where household_id = '${homeA.id}'`)).toBe("t");
  });

  // Streams up to 64 MiB; the server must answer and stop reading near the limit instead of
  // reading (and keeping) everything.
  function streamBody(announced: boolean, total: number): Promise<{ status?: number; sent: number }> {
    return new Promise((done) => {
      let sent = 0;
      let status: number | undefined;
      let finished = false;
      const finish = () => {
        if (finished) return;
        finished = true;
        req.destroy();
        done({ status, sent });
      };
      const req = httpRequest(
        `${stack.url}/rest/v1/household_state?on_conflict=household_id`,
        {
          method: "POST",
          headers: {
            ...headers(),
            prefer: "resolution=merge-duplicates",
            ...(announced ? { "content-length": String(total) } : {}),
          },
        },
        (res) => {
          status = res.statusCode;
          res.resume();
          res.on("end", finish);
        },
      );
      req.on("error", finish);
      const chunk = Buffer.alloc(256 * 1024, "x");
      const pump = () => {
        while (sent < total && !finished) {
          sent += chunk.length;
          if (!req.write(chunk)) {
            req.once("drain", pump);
            return;
          }
        }
        if (!finished) req.end();
      };
      pump();
    });
  }

  it.each([
    ["announced by its length", true],
    ["sent in chunks", false],
  ])("stops reading a body over 5 MiB %s and answers 413", async (_what, announced) => {
    const total = 64 * 1024 * 1024;
    const { status, sent } = await streamBody(announced, total);
    expect(status).toBe(413);
    expect(sent).toBeLessThan(total / 2);
    expect((await fetch(`${stack.url}/_health`)).status).toBe(200);
    expect(sql(`select length(state::text) < 1000 from public.household_state where household_id = '${homeA.id}'`)).toBe("t");
  });

  it("accepts a 1 MB document", async () => {
    const big = { blob: "y".repeat(1024 * 1024) };
    const res = await pushState(ada, homeA.id, big);
    expect(res.error).toBeNull();
  });

  it.each([
    ["a forged token", () => ada.accessToken.slice(0, -4) + "AAAA", "PGRST301"],
    ["an expired token", () => signHs256({ sub: ada.userId, role: "authenticated", exp: 1000 }), "PGRST303"],
    ["a token signed with another secret", () => signHs256({ sub: ada.userId, role: "authenticated" }, "another-secret-another-secret-another-secret"), "PGRST301"],
    ["an unsigned token", () => unsigned({ sub: ada.userId, role: "service_role" }), "PGRST301"],
  ])("refuses %s with 401", async (_what, token, code) => {
    const res = await fetch(`${stack.url}/rest/v1/households?select=*`, {
      headers: { apikey: stack.anonKey, authorization: `Bearer ${token()}` },
    });
    expect(res.status).toBe(401);
    expect((await res.json()).code).toBe(code);
  });
});

import { createHmac } from "node:crypto";
function b64(value: string | Buffer) {
  return Buffer.from(value).toString("base64url");
}
function signHs256(claims: object, secret = stack.jwtSecret): string {
  const head = b64(JSON.stringify({ alg: "HS256", typ: "JWT" }));
  const body = b64(JSON.stringify(claims));
  const sig = createHmac("sha256", secret).update(`${head}.${body}`).digest("base64url");
  return `${head}.${body}.${sig}`;
}
function unsigned(claims: object): string {
  return `${b64(JSON.stringify({ alg: "none", typ: "JWT" }))}.${b64(JSON.stringify(claims))}.`;
}
