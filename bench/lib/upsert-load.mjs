// One client thread of bench/server-upsert.mjs's upsert load. One Node thread sending 16 streams of
// 50 KB–1 MB requests is itself busy all the time and would set the pace, so the load comes from
// several threads (as pgbench's own, -j): each keeps `loops` requests in flight, taking request
// numbers from a counter shared by all threads, so that together they make exactly `total`
// requests, round-robin over the households.
import { parentPort, workerData } from "node:worker_threads";

const { url, anonKey, tokens, bodies, total, loops, counter } = workerData;
const next = new Int32Array(counter);
// Encoded once: the client's work per request is sending, not building, the body.
const encoded = bodies.map((b) => Buffer.from(b));
const headers = tokens.map((token) => ({
  apikey: anonKey,
  authorization: `Bearer ${token}`,
  "content-type": "application/json",
  prefer: "resolution=merge-duplicates",
}));

async function upsert(h) {
  const res = await fetch(`${url}/rest/v1/household_state?on_conflict=household_id`, {
    method: "POST",
    headers: headers[h],
    body: encoded[h],
  });
  const text = await res.text();
  if (res.status >= 300) throw new Error(`upsert: ${res.status} ${text}`);
}

async function loop(latencies) {
  for (;;) {
    const i = Atomics.add(next, 0, 1);
    if (i >= total) return;
    const t0 = performance.now();
    await upsert(i % bodies.length);
    latencies.push(performance.now() - t0);
  }
}

// Before the timed part: each loop's connection open and the client's code warm, with a few
// upserts of the first households (not counted).
await Promise.all(
  Array.from({ length: loops }, async (_, j) => {
    for (let k = 0; k < 3; k++) await upsert((j + k) % bodies.length);
  }),
);
parentPort.once("message", async () => {
  const latencies = [];
  await Promise.all(Array.from({ length: loops }, () => loop(latencies)));
  parentPort.postMessage(latencies);
});
parentPort.postMessage("ready");
