#!/usr/bin/env node
// Realtime delivery with many subscribers: SUBSCRIBERS users (default 800), each on a socket of its
// own, subscribe to every row of household_state (so each change reaches every subscription and
// each one must be checked against the access rules), beside one member of the household that
// changes, subscribed to its row as the page does. The household's other member then stores a
// 50 KB document CHANGES times (default 30), one after the other; each sample runs from the start of
// the upsert to the member's socket receiving the change. The first of them creates the
// household's row, so nothing about it can be decided before it comes. Then the other subscribers
// go and the member receives CHANGES more: the floor, in the same run.
//
//   node bench/realtime-fanout.mjs [build dir]
// The last line of the output is the result as JSON.
import { join, resolve } from "node:path";
import WebSocket from "ws";
import { anonKey, sleep, startStack } from "./lib/stack.mjs";

const repo = resolve(import.meta.dirname, "..");
const build = resolve(repo, process.argv[2] ?? "build");
const subscribers = Number(process.env.SUBSCRIBERS ?? 800);
const changes = Number(process.env.CHANGES ?? 30);

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];

const stack = await startStack(join(build, "server/kinnest-household-server"), undefined, [
  "--realtime-per-client", String(subscribers + 10),
]);
const headers = { apikey: anonKey, "content-type": "application/json" };

async function rest(token, method, path, body, prefer) {
  const res = await fetch(`${stack.url}${path}`, {
    method,
    headers: { ...headers, authorization: `Bearer ${token}`, ...(prefer ? { prefer } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  if (res.status >= 300) throw new Error(`${method} ${path}: ${res.status} ${text}`);
  return text ? JSON.parse(text) : null;
}

async function signIn(email) {
  const otp = await fetch(`${stack.url}/auth/v1/otp`, { method: "POST", headers, body: JSON.stringify({ email, create_user: true }) });
  if (!otp.ok) throw new Error(`otp ${otp.status}`);
  const code = await stack.latestCode(email);
  const res = await fetch(`${stack.url}/auth/v1/verify`, { method: "POST", headers, body: JSON.stringify({ email, token: code, type: "email" }) });
  const session = await res.json();
  return { token: session.access_token, id: session.user.id };
}

/** A socket joined to household_state (one household's row, or every row), calling `onChange`. */
function subscribe(user, householdId, onChange) {
  const ws = new WebSocket(`${stack.url.replace("http", "ws")}/realtime/v1/websocket?apikey=${anonKey}&vsn=2.0.0`);
  const binding = { event: "*", schema: "public", table: "household_state", ...(householdId ? { filter: `household_id=eq.${householdId}` } : {}) };
  return new Promise((joined, fail) => {
    ws.once("error", fail);
    ws.on("open", () => {
      ws.send(JSON.stringify(["1", "1", `realtime:household_state`, "phx_join", { config: { postgres_changes: [binding] }, access_token: user.token }]));
    });
    ws.on("message", (data) => {
      const [, , , event, payload] = JSON.parse(data.toString());
      if (event === "phx_reply" && payload.status === "ok") joined(ws);
      else if (event === "phx_reply" && payload.status !== "ok") fail(new Error(JSON.stringify(payload)));
      else if (event === "postgres_changes") onChange(payload.data.record.state.seed);
    });
  });
}

function documentOfSize(bytes, seed) {
  const doc = { seed, members: [], transactions: [] };
  let n = 0;
  while (JSON.stringify(doc).length < bytes) {
    for (let i = 0; i < 50; i++, n++) doc.transactions.push({ id: `t${n}`, date: "2026-03-01", amount: (n % 97) + 0.5, note: `groceries ${n}` });
  }
  return doc;
}

const sockets = [];
try {
  const writer = await signIn(`writer-${Date.now()}@bench.example`);
  const member = await signIn(`member-${Date.now()}@bench.example`);
  const [home] = await rest(writer.token, "POST", "/rest/v1/households?select=*", { name: "Fan-out" }, "return=representation");
  await rest(writer.token, "POST", "/rest/v1/household_members", { household_id: home.id, user_id: writer.id, role: "parent" });
  await rest(member.token, "POST", "/rest/v1/rpc/household_by_invite_code", { code: home.invite_code });
  await rest(member.token, "POST", "/rest/v1/household_members", { household_id: home.id, user_id: member.id, role: "parent" });

  const others = [];
  for (let i = 0; i < subscribers; i += 20) {
    others.push(...(await Promise.all(Array.from({ length: Math.min(20, subscribers - i) }, (_, k) => signIn(`other${i + k}-${Date.now()}@bench.example`)))));
  }
  let othersReceived = 0;
  for (let i = 0; i < others.length; i += 50) {
    sockets.push(...(await Promise.all(others.slice(i, i + 50).map((u) => subscribe(u, null, () => othersReceived++)))));
  }
  const waiting = new Map();
  sockets.push(await subscribe(member, home.id, (seed) => waiting.get(seed)?.()));
  const heartbeat = setInterval(() => {
    for (const ws of sockets) ws.send(JSON.stringify([null, "hb", "phoenix", "heartbeat", {}]));
  }, 20_000);

  /** Times CHANGES stores of the household's document, each to the member's socket. */
  async function measure() {
    const times = [];
    for (let i = 0; i < changes; i++) {
      const seed = `s${i}-${Math.random()}`;
      const arrived = new Promise((done) => waiting.set(seed, done));
      const t0 = performance.now();
      await rest(writer.token, "POST", "/rest/v1/household_state?on_conflict=household_id", { household_id: home.id, state: documentOfSize(50_000, seed), updated_by: writer.id }, "resolution=merge-duplicates");
      await arrived;
      times.push(performance.now() - t0);
      await sleep(100);
    }
    return times;
  }
  const times = await measure();
  // The floor: the same changes with nobody else subscribed.
  const memberSocket = sockets.pop();
  for (const ws of sockets.splice(0)) ws.terminate();
  sockets.push(memberSocket);
  await sleep(500);
  const floor = (await measure()).sort((a, b) => a - b);
  clearInterval(heartbeat);
  // The first change after the subscriptions were made is where each one is decided.
  const first = times[0];
  const later = times.slice(1).sort((a, b) => a - b);
  times.sort((a, b) => a - b);
  const result = {
    subscribers, changes, p50: percentile(times, 50), p99: percentile(times, 99), first, laterP99: percentile(later, 99), othersReceived,
    floorP50: percentile(floor, 50), floorP99: percentile(floor, 99),
  };
  console.log(`| subscribers | changes | delivery p50 ms | delivery p99 ms | first change ms | p99 of the later ones ms | changes that reached non-members | alone p50 ms | alone p99 ms |`);
  console.log(`|---|---|---|---|---|---|---|---|---|`);
  console.log(
    `| ${subscribers} | ${changes} | ${result.p50.toFixed(1)} | ${result.p99.toFixed(1)} | ${first.toFixed(1)} | ${result.laterP99.toFixed(1)} | ${othersReceived} | ${result.floorP50.toFixed(1)} | ${result.floorP99.toFixed(1)} |`,
  );
  console.log(JSON.stringify(result));
} finally {
  for (const ws of sockets) ws.terminate();
  await stack.stop();
}
