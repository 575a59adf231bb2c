// Shared helpers of the household server's integration tests: the official client in Node,
// signed in through the outbox.
import { createClient, type SupabaseClient } from "@supabase/supabase-js";
import { execFileSync, spawn } from "node:child_process";
import { createHmac, randomUUID } from "node:crypto";
import WebSocket from "ws";
import { freePort, latestSignInMail, readOutbox } from "../e2e/stack";

export { freePort };

export function newClient(url: string, anonKey: string): SupabaseClient {
  return createClient(url, anonKey, {
    auth: {
      persistSession: false,
      autoRefreshToken: false,
      detectSessionInUrl: false,
      flowType: "implicit",
    },
    realtime: { transport: WebSocket as unknown as typeof globalThis.WebSocket },
  });
}

export function uniqueEmail(name: string): string {
  return `${name}-${randomUUID().slice(0, 8)}@example.com`;
}

export interface SignedIn {
  client: SupabaseClient;
  userId: string;
  email: string;
  accessToken: string;
}

/** Signs in with the 6-digit code from the outbox. */
export async function signInWithCode(url: string, anonKey: string, name: string): Promise<SignedIn> {
  const email = uniqueEmail(name);
  const client = newClient(url, anonKey);
  const before = (await readOutbox(url, email)).at(-1)?.id;
  const { error } = await client.auth.signInWithOtp({
    email,
    options: { emailRedirectTo: "http://127.0.0.1:5173" },
  });
  if (error) throw error;
  const { code } = await latestSignInMail(url, email, { after: before });
  const { data, error: verifyError } = await client.auth.verifyOtp({ email, token: code, type: "email" });
  if (verifyError || !data.session || !data.user) throw verifyError ?? new Error("no session");
  return { client, userId: data.user.id, email, accessToken: data.session.access_token };
}

/** Follows a sign-in link without a browser: the 303's fragment carries the session. */
export async function openLink(link: string): Promise<{ location: string; fragment: URLSearchParams }> {
  const res = await fetch(link, { redirect: "manual" });
  const location = res.headers.get("location") ?? "";
  const hash = location.includes("#") ? location.slice(location.indexOf("#") + 1) : "";
  return { location, fragment: new URLSearchParams(hash) };
}

export function newInviteCode(): string {
  const alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  let code = "";
  for (let i = 0; i < 6; i++) code += alphabet[Math.floor(Math.random() * alphabet.length)];
  return code;
}

export interface HouseholdRow {
  id: string;
  name: string;
  invite_code: string;
}

/**
 * Runs SQL as the database's superuser (psql over the stack's socket) and returns what it printed,
 * unaligned without headers. `input` goes to psql's standard input (a script to run); as root,
 * psql runs as postgres, which need not be able to read the repository.
 */
export function sql(conninfo: string, query: string | null, input?: string): string {
  const args = ["-X", "-q", "-tA", "-v", "ON_ERROR_STOP=1", "-d", conninfo, ...(query === null ? [] : ["-c", query])];
  const asRoot = process.getuid?.() === 0;
  return execFileSync(asRoot ? "runuser" : "psql", asRoot ? ["-u", "postgres", "--", "psql", ...args] : args, {
    encoding: "utf8",
    input,
    env: { ...process.env, PGOPTIONS: "-c client_min_messages=warning" },
  }).trim();
}

/** Runs `query` in a psql of its own, in the background. */
export function spawnSql(conninfo: string, query: string): { exitCode: number | null; exited: Promise<void> } {
  const args = ["-X", "-q", "-tA", "-d", conninfo, "-c", query];
  const asRoot = process.getuid?.() === 0;
  const psql = spawn(asRoot ? "runuser" : "psql", asRoot ? ["-u", "postgres", "--", "psql", ...args] : args, {
    env: { ...process.env, PGOPTIONS: "-c client_min_messages=warning" },
    stdio: "ignore",
  });
  const handle = {
    exitCode: null as number | null,
    exited: new Promise<void>((done) => psql.once("exit", (code) => ((handle.exitCode = code ?? -1), done()))),
  };
  return handle;
}

/**
 * Takes `table` in access-exclusive mode in a transaction of its own and keeps it until `release`:
 * whatever reads the table meanwhile waits.
 */
export async function holdTableLock(conninfo: string, table: string): Promise<{ release: () => Promise<void> }> {
  const args = ["-X", "-q", "-tA", "-v", "ON_ERROR_STOP=1", "-d", conninfo];
  const asRoot = process.getuid?.() === 0;
  const psql = spawn(asRoot ? "runuser" : "psql", asRoot ? ["-u", "postgres", "--", "psql", ...args] : args, {
    env: { ...process.env, PGOPTIONS: "-c client_min_messages=warning" },
    stdio: ["pipe", "pipe", "inherit"],
  });
  const exited = new Promise<void>((done) => psql.once("exit", () => done()));
  let out = "";
  const locked = new Promise<void>((done, fail) => {
    psql.stdout.on("data", (chunk: Buffer) => {
      out += chunk.toString();
      if (out.includes("locked")) done();
    });
    psql.once("exit", (code) => fail(new Error(`psql exited (${code}) before the lock was taken`)));
  });
  psql.stdin.write(`begin; lock table ${table} in access exclusive mode; select 'locked';\n`);
  await locked;
  return {
    async release() {
      psql.stdin.end("commit;\n");
      await exited;
    },
  };
}

/** createHousehold as the page makes it: insert + select single, then the membership row. */
export async function createHousehold(user: SignedIn, name: string): Promise<HouseholdRow> {
  const { data, error } = await user.client
    .from("households")
    .insert({ name })
    .select()
    .single();
  if (error) throw new Error(`insert households: ${error.message}`);
  const household = data as HouseholdRow;
  const member = await user.client
    .from("household_members")
    .insert({ household_id: household.id, user_id: user.userId, role: "parent" });
  if (member.error) throw new Error(`insert household_members: ${member.error.message}`);
  return household;
}

/** joinHousehold: look the code up through the function, then upsert the membership. */
export async function joinHousehold(user: SignedIn, code: string): Promise<HouseholdRow | null> {
  const { data, error } = await user.client
    .rpc("household_by_invite_code", { code: code.trim().toUpperCase() })
    .maybeSingle();
  if (error) throw Object.assign(new Error(error.message), { code: error.code });
  if (!data) return null;
  const household = data as HouseholdRow;
  const upsert = await user.client
    .from("household_members")
    .upsert(
      { household_id: household.id, user_id: user.userId, role: "parent" },
      { onConflict: "household_id,user_id" },
    );
  if (upsert.error) throw new Error(`upsert household_members: ${upsert.error.message}`);
  return household;
}

export async function pushState(user: SignedIn, householdId: string, state: unknown) {
  return user.client
    .from("household_state")
    .upsert(
      { household_id: householdId, state, updated_by: user.userId },
      { onConflict: "household_id" },
    );
}

export function waitFor<T>(
  check: () => T | undefined,
  timeoutMs = 5000,
  what = "condition",
): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  return new Promise((done, fail) => {
    const tick = () => {
      const value = check();
      if (value !== undefined) return done(value);
      if (Date.now() > deadline) return fail(new Error(`timed out waiting for ${what}`));
      setTimeout(tick, 20);
    };
    tick();
  });
}

/** A token signed with `secret` (HS256), as anyone who knows the secret can make one. */
export function signToken(claims: object, secret: string): string {
  const part = (value: object) => Buffer.from(JSON.stringify(value)).toString("base64url");
  const head = part({ alg: "HS256", typ: "JWT" });
  const body = part(claims);
  return `${head}.${body}.${createHmac("sha256", secret).update(`${head}.${body}`).digest("base64url")}`;
}
