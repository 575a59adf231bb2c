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
const secretScript = resolve(repo, "scripts/lib/household-secret.sh");

/** The public development anon key (role anon, signed with the development JWT secret). */
export const DEV_ANON_KEY =
  "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJzdXBhYmFzZS1kZW1vIiwicm9sZSI6ImFub24iLCJleHAiOjE5ODM4MTI5OTZ9.CRXP1A7WOeoJeXxjNni43kdQwgnWNReilDMblYTn_I0";
/** A project key in the hosted service's publishable form, accepted by the stack's main server. */
export const TEST_PUBLISHABLE_KEY = "sb_publishable_kinnest-test-stack-0001";
/** The public development JWT secret the stack's server signs with. */
export const DEV_JWT_SECRET = "super-secret-jwt-token-with-at-least-32-characters-long";

/**
 * The server refuses the public secret unless told that this is a test stack; the limits on sign-in
 * mails and realtime sockets are far above what a test run needs from one address (the tests of
 * the limits set their own).
 */
const TEST_SERVER_ARGS = [
  "--jwt-secret",
  DEV_JWT_SECRET,
  "--allow-development-secret",
  "--otp-per-address",
  "1000",
  "--otp-per-client",
  "100000",
  "--otp-total",
  "100000",
  "--realtime-per-user",
  "1000",
  "--realtime-per-client",
  "5000",
];

// Where each stack's outbox token lives, by server URL. Stacks started in another process (the
// end-to-end suite's global set-up) are found through the environment, which test workers inherit.
const OUTBOX_TOKENS_ENV = "KINNEST_TEST_OUTBOX_TOKEN_FILES";

function outboxTokenFile(url: string): string | undefined {
  const entries: Record<string, string> = JSON.parse(process.env[OUTBOX_TOKENS_ENV] ?? "{}");
  return entries[url];
}

function rememberOutboxTokenFile(url: string, path: string | undefined) {
  const entries: Record<string, string> = JSON.parse(process.env[OUTBOX_TOKENS_ENV] ?? "{}");
  if (path) entries[url] = path;
  else delete entries[url];
  process.env[OUTBOX_TOKENS_ENV] = JSON.stringify(entries);
}

/** The token that reads a stack's outbox (only this OS user can read the file it is kept in). */
export async function outboxToken(url: string): Promise<string> {
  const file = outboxTokenFile(url);
  if (!file) throw new Error(`no outbox token file known for ${url}`);
  return (await readFile(file, "utf8")).trim();
}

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
  /**
   * Run the server as scripts/run does: with its own secret, anon key and outbox token from this
   * data directory (made by scripts/lib/household-secret.sh), not the public development secret.
   */
  ownSecretDir?: string;
  /** Start the server with this many descriptors (soft limit; the hard limit is twice that). */
  descriptorLimit?: number;
}

export interface ServerExit {
  code: number | null;
  signal: NodeJS.Signals | null;
}

export interface HouseholdStack {
  url: string;
  anonKey: string;
  /** The secret the server signs with; empty when it has its own (ownSecretDir). */
  jwtSecret: string;
  /** Every mail sent so far. */
  outbox(): Promise<Mail[]>;
  /** Stops PostgreSQL and starts it again; the server answers 503 meanwhile. */
  restartDatabase(): Promise<void>;
  stopDatabase(): Promise<void>;
  startDatabase(): Promise<void>;
  /**
   * Stops the household server process with SIGTERM (its port answers nothing; SIGKILL after 5 s);
   * the database keeps running. Says how the process ended (nothing when it had already).
   */
  stopServer(): Promise<ServerExit | undefined>;
  /** Starts it again on the same port and waits until it answers. */
  startServer(): Promise<void>;
  /** Stops every process of the database with SIGSTOP: it hangs without closing a connection. */
  freezeDatabase(): Promise<void>;
  /** SIGCONT for what freezeDatabase stopped. */
  thawDatabase(): Promise<void>;
  /** libpq connection string of the database (superuser over the Unix socket). */
  conninfo: string;
  /** The owner-only file holding the token that reads the outbox. */
  outboxTokenFile: string;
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
  // The database's directory belongs to the database's user; the server's own secrets do not.
  const serverDir = await mkdtemp(join(tmpdir(), "kinnest-server-"));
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
  let anonKey = DEV_ANON_KEY;
  let secretArgs = TEST_SERVER_ARGS;
  let tokenFile = join(serverDir, "outbox-token");
  if (options.ownSecretDir) {
    anonKey = (
      await run("bash", [secretScript, "ensure", options.ownSecretDir, serverBinary()], { cwd: repo })
    ).stdout.trim();
    secretArgs = (await run("bash", [secretScript, "server-args", options.ownSecretDir], { cwd: repo })).stdout
      .trim()
      .split("\n");
    tokenFile = join(options.ownSecretDir, "outbox-token");
  }
  const logPath = join(dir, "server.log");
  const log = createWriteStream(logPath);
  const limit = options.descriptorLimit;
  const spawnServer = () => {
    const child = spawn(
      limit ? "prlimit" : serverBinary(),
      [
        ...(limit ? [`--nofile=${limit}:${limit * 2}`, "--", serverBinary()] : []),
        "--listen",
        `127.0.0.1:${options.port}`,
        "--database",
        conninfo,
        "--otp-interval",
        String(options.otpIntervalSeconds ?? 1),
        "--outbox-token-file",
        tokenFile,
        ...secretArgs,
        ...(options.serverArgs ?? []),
      ],
      { stdio: ["ignore", "pipe", "pipe"] },
    );
    child.stdout?.pipe(log, { end: false });
    child.stderr?.pipe(log, { end: false });
    const exited = new Promise<ServerExit>((done) => child.once("exit", (code, signal) => done({ code, signal })));
    return { child, exited };
  };
  let server = spawnServer();
  const killServer = async (): Promise<ServerExit | undefined> => {
    if (server.child.exitCode === null && server.child.signalCode === null) {
      server.child.kill("SIGTERM");
      const timer = setTimeout(() => server.child.kill("SIGKILL"), 5000);
      const exit = await server.exited;
      clearTimeout(timer);
      return exit;
    }
    return undefined;
  };
  try {
    await waitForHealth(url, server.child, 15_000);
  } catch (error) {
    server.child.kill("SIGKILL");
    await stopDb();
    await rm(serverDir, { recursive: true, force: true });
    const text = await readFile(logPath, "utf8").catch(() => "");
    throw new Error(`${(error as Error).message}\n${text}`);
  }

  rememberOutboxTokenFile(url, tokenFile);

  return {
    url,
    outboxTokenFile: tokenFile,
    anonKey,
    jwtSecret: options.ownSecretDir ? "" : DEV_JWT_SECRET,
    conninfo,
    outbox: () => readOutbox(url),
    restartDatabase: async () => {
      await stopDb();
      await startDb();
    },
    stopDatabase: stopDb,
    startDatabase: startDb,
    stopServer: killServer,
    startServer: async () => {
      if (server.child.exitCode === null && server.child.signalCode === null) return;
      server = spawnServer();
      await waitForHealth(url, server.child, 15_000);
    },
    freezeDatabase: () => signalDatabase(dir, "STOP"),
    thawDatabase: () => signalDatabase(dir, "CONT"),
    serverLog: () => readFile(logPath, "utf8"),
    stop: async () => {
      await killServer();
      await stopDb();
      rememberOutboxTokenFile(url, undefined);
      await rm(dir, { recursive: true, force: true });
      await rm(serverDir, { recursive: true, force: true });
    },
  };
}

/** Sends `signal` to the cluster's postmaster and every process it started. */
async function signalDatabase(dir: string, signal: "STOP" | "CONT") {
  const postmaster = (await readFile(join(dir, "data", "postmaster.pid"), "utf8")).split("\n")[0].trim();
  const children = (await run("pgrep", ["-P", postmaster]).catch(() => ({ stdout: "" }))).stdout
    .split("\n")
    .filter(Boolean);
  // Children first when stopping, so that none notices its parent gone quiet; the reverse after.
  const order = signal === "STOP" ? [...children, postmaster] : [postmaster, ...children];
  for (const pid of order) process.kill(Number(pid), `SIG${signal}`);
}

/** GET <url>/_outbox with the stack's outbox token (answered only on loopback). */
export async function readOutbox(url: string, to?: string): Promise<Mail[]> {
  const query = to ? `?to=${encodeURIComponent(to.toLowerCase())}` : "";
  const res = await fetch(`${url}/_outbox${query}`, {
    headers: { authorization: `Bearer ${await outboxToken(url)}` },
  });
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
