// Household server memory: resident size at rest, at the peak of 100 parallel 5 MiB documents
// (each just under the 5 MiB body limit, all to one household), and once the burst is over. Starts
// its own PostgreSQL + server (nothing is built here):
//   node bench/server-memory.mjs [path/to/kinnest-household-server] [rounds]
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { anonKey, sleep, startStack } from "./lib/stack.mjs";

const repo = resolve(import.meta.dirname, "..");
const binary = process.argv[2] ?? resolve(repo, "build/server/kinnest-household-server");
const rounds = Number(process.argv[3] ?? 3);
const PARALLEL = 100;
const DOCUMENT_BYTES = 5 * 1024 * 1024 - 4096;

function residentMiB(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(/VmRSS:\s+(\d+) kB/.exec(status)[1]) / 1024;
}

// Database waits and statements as long as a 5 MiB burst needs.
const stack = await startStack(binary, undefined, ["--db-wait-limit", "60000", "--db-statement-timeout", "60000"]);
const { url } = stack;
try {
  const headers = { apikey: anonKey, "content-type": "application/json" };
  const email = `memory-${Date.now()}@bench.example`;
  await fetch(`${url}/auth/v1/otp`, { method: "POST", headers, body: JSON.stringify({ email, create_user: true }) });
  const code = await stack.latestCode(email);
  const session = await (
    await fetch(`${url}/auth/v1/verify`, { method: "POST", headers, body: JSON.stringify({ email, token: code, type: "email" }) })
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
  const rest = residentMiB(stack.pid);
  console.log(`at rest: ${rest.toFixed(1)} MiB`);
  for (let round = 1; round <= rounds; round++) {
    let peak = residentMiB(stack.pid);
    const sampler = setInterval(() => (peak = Math.max(peak, residentMiB(stack.pid))), 50);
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
    const after = residentMiB(stack.pid);
    const ok = statuses.filter((s) => s === 200 || s === 201).length;
    console.log(`round ${round}: ${ok}/${PARALLEL} stored, peak ${peak.toFixed(1)} MiB, 3 s after ${after.toFixed(1)} MiB`);
  }
} finally {
  await stack.stop();
}
