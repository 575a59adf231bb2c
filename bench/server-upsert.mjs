// Household server benchmark: requests per second and latency of the state upsert, and realtime
// delivery time from the write to another member's callback, for 1 and 50 households and
// documents of 50 KB and 1 MB, next to the same upsert sent straight to PostgreSQL (pgbench, same
// table, same triggers, same number of concurrent writers). Starts its own PostgreSQL + server
// (nothing is built here):
//   node bench/server-upsert.mjs [path/to/kinnest-household-server]
// The last line of the output is the rows as JSON, for bench/run-all.mjs.
import { createClient } from "@supabase/supabase-js";
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { Worker } from "node:worker_threads";
import WebSocket from "ws";
import { anonKey, startStack } from "./lib/stack.mjs";

const repo = resolve(import.meta.dirname, "..");
const binary = process.argv[2] ?? resolve(repo, "build/server/kinnest-household-server");
const CONCURRENCY = 16;
const THREADS = 4;
const ROUNDS = Number(process.env.ROUNDS ?? 3);

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

// A document shaped like a family's: many small records, padded to the wanted size.
function documentOfSize(bytes, seed) {
  const doc = { seed, members: [], transactions: [] };
  for (let i = 0; i < 6; i++) doc.members.push({ id: `m${i}`, name: `Member ${i}`, role: "parent", age: 30 + i, color: "blue" });
  let n = 0;
  while (JSON.stringify(doc).length < bytes) {
    for (let i = 0; i < 50; i++, n++) {
      doc.transactions.push({ id: `t${n}`, date: "2026-03-01", amount: (n % 97) + 0.5, categoryId: `c${n % 9}`, note: `groceries ${n}`, kind: "expense" });
    }
  }
  return doc;
}

async function signIn(url, email) {
  const headers = { apikey: anonKey, "content-type": "application/json" };
  const otp = await fetch(`${url}/auth/v1/otp`, { method: "POST", headers, body: JSON.stringify({ email, create_user: true }) });
  if (!otp.ok) throw new Error(`otp ${otp.status}`);
  const code = await stack.latestCode(email);
  const res = await fetch(`${url}/auth/v1/verify`, { method: "POST", headers, body: JSON.stringify({ email, token: code, type: "email" }) });
  const session = await res.json();
  return { token: session.access_token, refresh: session.refresh_token, id: session.user.id };
}

async function rest(url, token, method, path, body, prefer) {
  const res = await fetch(`${url}/rest/v1/${path}`, {
    method,
    headers: { apikey: anonKey, authorization: `Bearer ${token}`, "content-type": "application/json", ...(prefer ? { prefer } : {}) },
    body: body === undefined ? undefined : typeof body === "string" ? body : JSON.stringify(body),
  });
  const text = await res.text();
  if (res.status >= 300) throw new Error(`${method} ${path}: ${res.status} ${text}`);
  return text ? JSON.parse(text) : null;
}

async function households(url, count) {
  const out = [];
  for (let i = 0; i < count; i++) {
    const writer = await signIn(url, `writer${i}-${Date.now()}@bench.example`);
    const reader = await signIn(url, `reader${i}-${Date.now()}@bench.example`);
    // The database chooses the household's id and invite code.
    const [home] = await rest(url, writer.token, "POST", "households?select=*", { name: `Bench ${i}` }, "return=representation");
    await rest(url, writer.token, "POST", "household_members", { household_id: home.id, user_id: writer.id, role: "parent" });
    await rest(url, reader.token, "POST", "rpc/household_by_invite_code", { code: home.invite_code });
    await rest(url, reader.token, "POST", "household_members?on_conflict=household_id%2Cuser_id", { household_id: home.id, user_id: reader.id, role: "parent" }, "resolution=merge-duplicates");
    out.push({ id: home.id, writer, reader });
  }
  return out;
}

function upsertBody(home, doc) {
  return JSON.stringify({ household_id: home.id, state: doc, updated_by: home.writer.id });
}

// The upsert load: CONCURRENCY requests in flight from THREADS client threads (as pgbench's
// clients and threads below), timed from the moment all threads are ready.
async function throughput(url, homes, size, total) {
  const bodies = homes.map((h, i) => upsertBody(h, documentOfSize(size, i)));
  const counter = new SharedArrayBuffer(4);
  const workers = Array.from(
    { length: THREADS },
    (_, t) =>
      new Worker(resolve(repo, "bench/lib/upsert-load.mjs"), {
        workerData: {
          url,
          anonKey,
          tokens: homes.map((h) => h.writer.token),
          bodies,
          total,
          loops: CONCURRENCY / THREADS,
          counter,
        },
      }),
  );
  const settle = (w, what) =>
    new Promise((done, fail) => {
      w.once("error", fail);
      w.once("message", (m) => (what === "ready" ? m === "ready" && done() : done(m)));
    });
  await Promise.all(workers.map((w) => settle(w, "ready")));
  const started = performance.now();
  const finished = workers.map((w) => settle(w, "latencies"));
  for (const w of workers) w.postMessage("go");
  const latencies = (await Promise.all(finished)).flat();
  const seconds = (performance.now() - started) / 1000;
  await Promise.all(workers.map((w) => w.terminate()));
  latencies.sort((a, b) => a - b);
  return { rps: total / seconds, p50: percentile(latencies, 50), p99: percentile(latencies, 99) };
}

async function delivery(url, homes, size, samples) {
  const clients = [];
  const waiting = new Map();
  for (const home of homes) {
    const client = createClient(url, anonKey, {
      auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
      realtime: { transport: WebSocket },
    });
    // The realtime socket takes the client's session token, so the reader signs in properly.
    await client.auth.setSession({ access_token: home.reader.token, refresh_token: home.reader.refresh });
    await new Promise((done) =>
      client
        .channel(`household_state:${home.id}`)
        .on("postgres_changes", { event: "*", schema: "public", table: "household_state", filter: `household_id=eq.${home.id}` }, (p) => {
          const w = waiting.get(`${home.id}:${p.new.state.seed}`);
          if (w) w();
        })
        .subscribe((s) => s === "SUBSCRIBED" && done()),
    );
    clients.push(client);
  }
  const times = [];
  for (let i = 0; i < samples; i++) {
    const home = homes[i % homes.length];
    const seed = `s${i}-${Math.random()}`;
    const body = upsertBody(home, documentOfSize(size, seed));
    const arrived = new Promise((done) => waiting.set(`${home.id}:${seed}`, done));
    const t0 = performance.now();
    await rest(url, home.writer.token, "POST", "household_state?on_conflict=household_id", body, "resolution=merge-duplicates");
    await arrived;
    times.push(performance.now() - t0);
  }
  for (const c of clients) await c.removeAllChannels();
  times.sort((a, b) => a - b);
  return { p50: percentile(times, 50), p99: percentile(times, 99) };
}

// The same upsert without the household server: pgbench's writers take a household's document text
// from a staging table (stored uncompressed, so reading it costs about what receiving it does)
// and store it with the same statement the data API builds, as the cluster's owner (the floor;
// the table's access rules do not apply to its owner), and once more as the data API's role
// under the writer's claims, so that the rules apply as they do to the server's writes.
const pgbin = "/usr/lib/postgresql/15/bin";
function psql(sql, input) {
  return execFileSync(join(pgbin, "psql"), ["-X", "-q", "-v", "ON_ERROR_STOP=1", "-c", sql, conninfo], {
    input,
    encoding: "utf8",
  });
}
function stageDocuments(homes, size) {
  psql(
    "create unlogged table if not exists bench_docs (n int primary key, household_id uuid, updated_by uuid, doc text, claims text); " +
      "alter table bench_docs alter column doc set storage external; truncate bench_docs; " +
      "grant select on bench_docs to authenticator, authenticated",
  );
  const claims = (token) => Buffer.from(token.split(".")[1], "base64url").toString().replace(/\\/g, "\\\\");
  const rows = homes.map((h, i) => `${i}\t${h.id}\t${h.writer.id}\t${JSON.stringify(documentOfSize(size, i))}\t${claims(h.writer.token)}\n`).join("");
  psql("copy bench_docs from stdin", rows);
  const upsert =
    "insert into public.household_state (household_id, state, updated_by) " +
    "select household_id, doc::jsonb, updated_by from bench_docs where n = :n " +
    "on conflict (household_id) do update set state = excluded.state, updated_by = excluded.updated_by;\n";
  const pick = `\\set n random(0, ${homes.length - 1})\n`;
  writeFileSync(join(dir, "upsert.sql"), pick + upsert);
  writeFileSync(
    join(dir, "upsert-as-writer.sql"),
    pick +
      "begin;\n" +
      "select set_config('role', 'authenticated', true), set_config('request.jwt.claims', claims, true) from bench_docs where n = :n;\n" +
      upsert +
      "commit;\n",
  );
}
function direct(script, total, info = conninfo) {
  const out = execFileSync(
    join(pgbin, "pgbench"),
    ["-n", "-M", "prepared", "-c", String(CONCURRENCY), "-j", String(THREADS), "-t", String(Math.ceil(total / CONCURRENCY)), "-f", join(dir, script), info],
    { encoding: "utf8" },
  );
  return { rps: Number(/tps = ([\d.]+) \(without initial connection time\)/.exec(out)?.[1]) };
}
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const stack = await startStack(binary);
const { url, dir, conninfo } = stack;
try {
  const rows = [];
  const all = await households(url, 50);
  // The data API's role, as the server connects for it.
  const asApiRole = conninfo.replace(/user=\S+/, "user=authenticator");
  console.log(`Medians of ${ROUNDS} rounds, each the server, then the floor, then the floor under the access rules.`);
  console.log("| households | document | upserts/s | direct PostgreSQL upserts/s | ratio | direct under the access rules upserts/s | ratio | upsert p50 ms | upsert p99 ms | delivery p50 ms | delivery p99 ms |");
  console.log("|---|---|---|---|---|---|---|---|---|---|---|");
  for (const count of [1, 50]) {
    for (const [label, size, total, samples] of [["50 KB", 50_000, 2000, 100], ["1 MB", 1_000_000, 200, 30]]) {
      const homes = all.slice(0, count);
      stageDocuments(homes, size);
      const rounds = [];
      for (let r = 0; r < ROUNDS; r++) {
        const t = await throughput(url, homes, size, total);
        const pg = direct("upsert.sql", total);
        const rules = direct("upsert-as-writer.sql", total, asApiRole);
        rounds.push({ t, pg, rules });
      }
      const d = await delivery(url, homes, size, samples);
      const row = {
        households: count,
        document: label,
        rps: median(rounds.map((x) => x.t.rps)),
        directRps: median(rounds.map((x) => x.pg.rps)),
        // Each round's server against the floor measured right after it.
        ratio: median(rounds.map((x) => x.t.rps / x.pg.rps)),
        rulesRps: median(rounds.map((x) => x.rules.rps)),
        rulesRatio: median(rounds.map((x) => x.t.rps / x.rules.rps)),
        p50: median(rounds.map((x) => x.t.p50)),
        p99: median(rounds.map((x) => x.t.p99)),
        deliveryP50: d.p50,
        deliveryP99: d.p99,
      };
      console.log(
        `| ${count} | ${label} | ${row.rps.toFixed(0)} | ${row.directRps.toFixed(0)} | ${row.ratio.toFixed(2)} | ${row.rulesRps.toFixed(0)} | ${row.rulesRatio.toFixed(2)} | ${row.p50.toFixed(1)} | ${row.p99.toFixed(1)} | ${d.p50.toFixed(1)} | ${d.p99.toFixed(1)} |`,
      );
      rows.push(row);
    }
  }
  console.log(JSON.stringify(rows));
} finally {
  await stack.stop();
}
