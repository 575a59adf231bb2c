// The household stack for integration and end-to-end tests: a private PostgreSQL 15 cluster under
// a temporary directory (bootstrap + supabase/schema-v2.sql applied) and kinnest-household-server
// in front of it. The stack builds nothing: scripts/test builds build/ first.
//
//   const stack = await startHouseholdStack({ port: 54341 });
//   createClient(stack.url, stack.anonKey, ...);
//   const { link, code } = await latestSignInMail(stack.url, "ada@example.com");
//   await stack.stop();
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { createWriteStream } from "node:fs";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);
const repo = resolve(import.meta.dirname, "../..");
const stackScript = resolve(repo, "scripts/lib/household-stack.sh");

/** The public development anon key (role anon, signed with the development JWT secret). */
export const DEV_ANON_KEY =
  "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJzdXBhYmFzZS1kZW1vIiwicm9sZSI6ImFub24iLCJleHAiOjE5ODM4MTI5OTZ9.CRXP1A7WOeoJeXxjNni43kdQwgnWNReilDMblYTn_I0";
/** A project key in the hosted service's publishable form, accepted by the stack's main server. */
export const TEST_PUBLISHABLE_KEY = "sb_publishable_kinnest-test-stack-0001";
/** The public development JWT secret the stack's server signs with. */
export const DEV_JWT_SECRET = "super-secret-jwt-token-with-at-least-32-characters-long";

/**
 * One mail of the server's outbox, as GET <url>/_outbox returns them (oldest first):
 * {
 *   id: string;            // uuid
 *   kind: "sign-in" | "household-welcome" | "member-invite";
 *   to: string;            // lower-case address
 *   subject: string;
 *   text: string;          // the plain-text body
 *   link?: string;         // sign-in: <url>/auth/v1/verify?token=…&type=magiclink&redirect_to=…
 *   code?: string;         // sign-in: the 6-digit code
 *   invite_code?: string;  // household mails: the household's invite code
 *   created_at: string;    // ISO-8601 UTC
 * }
 */
export interface Mail {
  id: string;
  kind: "sign-in" | "household-welcome" | "member-invite";
  to: string;
  subject: string;
  text: string;
  link?: string;
  code?: string;
  invite_code?: string;
  created_at: string;
}

export interface StackOptions {
  /** Loopback port of the server (the page's backend URL is http://127.0.0.1:<port>). */
  port: number;
  /** Seconds between two sign-in mails to one address; 1 by default here (60 in production). */
  otpIntervalSeconds?: number;
  /** More flags for kinnest-household-server. */
  serverArgs?: string[];
}

export interface HouseholdStack {
  url: string;
  anonKey: string;
  jwtSecret: string;
  /** Every mail sent so far. */
  outbox(): Promise<Mail[]>;
  /** Stops PostgreSQL and starts it again; the server answers 503 meanwhile. */
  restartDatabase(): Promise<void>;
  stopDatabase(): Promise<void>;
  startDatabase(): Promise<void>;
  /** libpq connection string of the database (superuser over the Unix socket). */
  conninfo: string;
  /** The server's log so far. */
  serverLog(): Promise<string>;
  stop(): Promise<void>;
}

export function serverBinary(): string {
  return (
    process.env.KINNEST_SERVER_BINARY ??
    resolve(repo, "build/server/kinnest-household-server")
  );
}

/** A loopback port nothing listens on right now. */
export async function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const probe = createServer();
    probe.once("error", fail);
    probe.listen(0, "127.0.0.1", () => {
      const address = probe.address();
      const port = typeof address === "object" && address ? address.port : 0;
      probe.close(() => done(port));
    });
  });
}

async function waitForHealth(url: string, server: ChildProcess, timeoutMs: number) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (server.exitCode !== null) throw new Error(`household server exited with ${server.exitCode}`);
    try {
      const res = await fetch(`${url}/_health`);
      if (res.status === 200) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`household server at ${url} did not become healthy`);
}

export async function startHouseholdStack(options: StackOptions): Promise<HouseholdStack> {
  const dir = await mkdtemp(join(tmpdir(), "kinnest-stack-"));
  const dbPort = await freePort();
  const startDb = async () => {
    // A test cluster may lose its data in a crash: it runs without fsync, for speed.
    await run("bash", [stackScript, "db-start", dir, String(dbPort)], {
      cwd: repo,
      env: { ...process.env, KINNEST_DB_THROWAWAY: "1" },
    });
  };
  const stopDb = async () => {
    await run("bash", [stackScript, "db-stop", dir], { cwd: repo });
  };
  await startDb();
  const conninfo = (
    await run("bash", [stackScript, "conninfo", dir, String(dbPort)], { cwd: repo })
  ).stdout.trim();

  const url = `http://127.0.0.1:${options.port}`;
  const logPath = join(dir, "server.log");
  const log = createWriteStream(logPath);
  const server = spawn(
    serverBinary(),
    [
      "--listen",
      `127.0.0.1:${options.port}`,
      "--database",
      conninfo,
      "--otp-interval",
      String(options.otpIntervalSeconds ?? 1),
      ...(options.serverArgs ?? []),
    ],
    { stdio: ["ignore", "pipe", "pipe"] },
  );
  server.stdout?.pipe(log);
  server.stderr?.pipe(log);
  const exited = new Promise<void>((done) => server.once("exit", () => done()));
  try {
    await waitForHealth(url, server, 15_000);
  } catch (error) {
    server.kill("SIGKILL");
    await stopDb();
    const text = await readFile(logPath, "utf8").catch(() => "");
    throw new Error(`${(error as Error).message}\n${text}`);
  }

  return {
    url,
    anonKey: DEV_ANON_KEY,
    jwtSecret: DEV_JWT_SECRET,
    conninfo,
    outbox: () => readOutbox(url),
    restartDatabase: async () => {
      await stopDb();
      await startDb();
    },
    stopDatabase: stopDb,
    startDatabase: startDb,
    serverLog: () => readFile(logPath, "utf8"),
    stop: async () => {
      if (server.exitCode === null) {
        server.kill("SIGTERM");
        const timer = setTimeout(() => server.kill("SIGKILL"), 5000);
        await exited;
        clearTimeout(timer);
      }
      await stopDb();
      await rm(dir, { recursive: true, force: true });
    },
  };
}

/** GET <url>/_outbox (answered only on loopback). */
export async function readOutbox(url: string, to?: string): Promise<Mail[]> {
  const query = to ? `?to=${encodeURIComponent(to.toLowerCase())}` : "";
  const res = await fetch(`${url}/_outbox${query}`);
  if (!res.ok) throw new Error(`outbox answered ${res.status}`);
  return (await res.json()) as Mail[];
}

/**
 * The newest sign-in mail to `email`: its link (open it in the browser to sign in) and its 6-digit
 * code. Waits up to `timeoutMs` for one newer than `after` (an ISO time or a Mail id) when given.
 */
export async function latestSignInMail(
  url: string,
  email: string,
  { after, timeoutMs = 5000 }: { after?: string; timeoutMs?: number } = {},
): Promise<{ link: string; code: string; mail: Mail }> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const mails = (await readOutbox(url, email)).filter((m) => m.kind === "sign-in");
    let candidates = mails;
    if (after) {
      const index = mails.findIndex((m) => m.id === after);
      candidates =
        index >= 0 ? mails.slice(index + 1) : mails.filter((m) => m.created_at > after);
    }
    const mail = candidates.at(-1);
    if (mail?.link && mail.code) return { link: mail.link, code: mail.code, mail };
    if (Date.now() > deadline) throw new Error(`no sign-in mail for ${email}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
