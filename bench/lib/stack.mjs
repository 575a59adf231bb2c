// A throwaway household stack for the benchmarks: a private PostgreSQL 15 cluster (fsync off, as in
// the tests) and kinnest-household-server on free loopback ports, with sign-in by e-mailed code
// read from the server's outbox.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const repo = resolve(import.meta.dirname, "../..");
const stackScript = resolve(repo, "scripts/lib/household-stack.sh");
export const anonKey =
  "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJzdXBhYmFzZS1kZW1vIiwicm9sZSI6ImFub24iLCJleHAiOjE5ODM4MTI5OTZ9.CRXP1A7WOeoJeXxjNni43kdQwgnWNReilDMblYTn_I0";

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export const freePort = () =>
  new Promise((done) => {
    const s = createServer();
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => done(port));
    });
  });

export async function startStack(binary = resolve(repo, "build/server/kinnest-household-server"), serverPort, extraArgs = []) {
  const dir = mkdtempSync(join(tmpdir(), "kinnest-bench-"));
  const dbPort = await freePort();
  execFileSync("bash", [stackScript, "db-start", dir, String(dbPort)], {
    env: { ...process.env, KINNEST_DB_THROWAWAY: "1" },
  });
  const conninfo = execFileSync("bash", [stackScript, "conninfo", dir, String(dbPort)], { encoding: "utf8" }).trim();
  const port = serverPort ?? (await freePort());
  const url = `http://127.0.0.1:${port}`;
  const outboxTokenFile = join(dir, "outbox-token");
  const server = spawn(
    binary,
    [
      "--listen", `127.0.0.1:${port}`, "--database", conninfo, "--otp-interval", "0",
      "--otp-per-address", "100000", "--otp-per-client", "100000", "--otp-total", "100000",
      "--jwt-secret", "super-secret-jwt-token-with-at-least-32-characters-long", "--allow-development-secret",
      "--outbox-token-file", outboxTokenFile, ...extraArgs,
    ],
    { stdio: "ignore" },
  );
  let exited = false;
  server.once("exit", () => (exited = true));
  for (let i = 0; i < 200 && !exited; i++) {
    try {
      if ((await fetch(`${url}/_health`)).ok) break;
    } catch {}
    await sleep(50);
  }
  // Another program on the port would answer in its place.
  await sleep(100);
  if (exited) {
    execFileSync("bash", [stackScript, "db-stop", dir]);
    rmSync(dir, { recursive: true, force: true });
    throw new Error(`the household server did not start on port ${port}`);
  }
  return {
    url,
    dir,
    conninfo,
    /** The server's process id. */
    pid: server.pid,
    /** The 6-digit code of the newest sign-in mail to `email`. */
    async latestCode(email) {
      return (await this.latestMail(email)).code;
    },
    /** The sign-in link of the newest mail to `email`. */
    async latestLink(email) {
      return (await this.latestMail(email)).link;
    },
    async latestMail(email) {
      const token = readFileSync(outboxTokenFile, "utf8").trim();
      for (let i = 0; i < 100; i++) {
        const mails = await (
          await fetch(`${url}/_outbox?to=${encodeURIComponent(email)}`, { headers: { authorization: `Bearer ${token}` } })
        ).json();
        if (mails.length) return mails.at(-1);
        await sleep(50);
      }
      throw new Error(`no sign-in mail to ${email}`);
    },
    async stop() {
      server.kill("SIGTERM");
      await sleep(300);
      execFileSync("bash", [stackScript, "db-stop", dir]);
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
