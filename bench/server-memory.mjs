// Household server memory: resident size at rest, at the peak of 100 parallel 5 MiB documents
// (each just under the 5 MiB body limit, all to one household), and once the burst is over. Starts
// its own PostgreSQL + server (nothing is built here):
//   node bench/server-memory.mjs [path/to/kinnest-household-server] [rounds]
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const repo = resolve(import.meta.dirname, "..");
const binary = process.argv[2] ?? resolve(repo, "build/server/kinnest-household-server");
const rounds = Number(process.argv[3] ?? 3);
const stackScript = resolve(repo, "scripts/lib/household-stack.sh");
const secret = "super-secret-jwt-token-with-at-least-32-characters-long";
const anonKey =
  "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJzdXBhYmFzZS1kZW1vIiwicm9sZSI6ImFub24iLCJleHAiOjE5ODM4MTI5OTZ9.CRXP1A7WOeoJeXxjNni43kdQwgnWNReilDMblYTn_I0";
const PARALLEL = 100;
const DOCUMENT_BYTES = 5 * 1024 * 1024 - 4096;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const freePort = () =>
  new Promise((done) => {
    const s = createServer();
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => done(port));
    });
  });

function residentMiB(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(/VmRSS:\s+(\d+) kB/.exec(status)[1]) / 1024;
}

const dir = mkdtempSync(join(tmpdir(), "kinnest-bench-memory-"));
const serverDir = mkdtempSync(join(tmpdir(), "kinnest-bench-server-"));
const dbPort = await freePort();
execFileSync("bash", [stackScript, "db-start", dir, String(dbPort)]);
const conninfo = execFileSync("bash", [stackScript, "conninfo", dir, String(dbPort)], { encoding: "utf8" }).trim();
const port = await freePort();
const url = `http://127.0.0.1:${port}`;
const tokenFile = join(serverDir, "outbox-token");
const server = spawn(
  binary,
  ["--listen", `127.0.0.1:${port}`, "--database", conninfo, "--jwt-secret", secret, "--allow-development-secret",
    "--outbox-token-file", tokenFile, "--otp-interval", "0", "--db-wait-limit", "60000", "--db-statement-timeout", "60000"],
  { stdio: "ignore" },
);
try {
  for (let i = 0; i < 100; i++) {
    try {
      if ((await fetch(`${url}/_health`)).ok) break;
    } catch {}
    await sleep(50);
  }
  const headers = { apikey: anonKey, "content-type": "application/json" };
  const email = `memory-${Date.now()}@bench.example`;
  await fetch(`${url}/auth/v1/otp`, { method: "POST", headers, body: JSON.stringify({ email, create_user: true }) });
  const token = readFileSync(tokenFile, "utf8").trim();
  const mails = await (await fetch(`${url}/_outbox?to=${encodeURIComponent(email)}`, { headers: { authorization: `Bearer ${token}` } })).json();
  const session = await (
    await fetch(`${url}/auth/v1/verify`, { method: "POST", headers, body: JSON.stringify({ email, token: mails.at(-1).code, type: "email" }) })
  ).json();
  const auth = { ...headers, authorization: `Bearer ${session.access_token}` };
  const [home] = await (
    await fetch(`${url}/rest/v1/households?select=*`, { method: "POST", headers: { ...auth, prefer: "return=representation" }, body: JSON.stringify({ name: "Memory" }) })
  ).json();
  const member = await fetch(`${url}/rest/v1/household_members`, {
    method: "POST",
    headers: auth,
    body: JSON.stringify({ household_id: home.id, user_id: session.user.id, role: "parent" }),
  });
  if (!member.ok) throw new Error(`membership: ${member.status} ${await member.text()}`);
  const pad = "x".repeat(DOCUMENT_BYTES - 200);
  const body = (i) => JSON.stringify({ household_id: home.id, state: { i, pad }, updated_by: session.user.id });

  await sleep(1000);
  const rest = residentMiB(server.pid);
  console.log(`at rest: ${rest.toFixed(1)} MiB`);
  for (let round = 1; round <= rounds; round++) {
    let peak = residentMiB(server.pid);
    const sampler = setInterval(() => (peak = Math.max(peak, residentMiB(server.pid))), 50);
    const statuses = await Promise.all(
      Array.from({ length: PARALLEL }, (_, i) =>
        fetch(`${url}/rest/v1/household_state?on_conflict=household_id`, {
          method: "POST",
          headers: { ...auth, prefer: "resolution=merge-duplicates" },
          body: body(i),
        }).then((r) => r.status),
      ),
    );
    clearInterval(sampler);
    // Memory a burst leaves behind is what stays once it has settled.
    await sleep(3000);
    const after = residentMiB(server.pid);
    const ok = statuses.filter((s) => s === 200 || s === 201).length;
    console.log(`round ${round}: ${ok}/${PARALLEL} stored, peak ${peak.toFixed(1)} MiB, 3 s after ${after.toFixed(1)} MiB`);
  }
} finally {
  server.kill("SIGTERM");
  await sleep(300);
  execFileSync("bash", [stackScript, "db-stop", dir]);
  rmSync(dir, { recursive: true, force: true });
  rmSync(serverDir, { recursive: true, force: true });
}
