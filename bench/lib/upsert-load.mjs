// One client thread of bench/server-upsert.mjs's upsert load. Each of its `loops` keeps one
// request in flight on a keep-alive HTTP/1.1 connection of its own, taking request numbers from a
// counter shared by all threads, so that together they make exactly `total` requests, round-robin
// over the households.
//
// The requests are written as bytes encoded once, and the answers read only as far as their
// status and length, as pgbench's clients do with the floor's statements: the client's own work
// per request is small next to the server's. (Sent through Node's fetch, the same requests cost
// the client about 1.5 ms of CPU each, and four threads of it set the pace instead of the server.)
import { connect } from "node:net";
import { parentPort, workerData } from "node:worker_threads";

const { url, anonKey, tokens, bodies, total, loops, counter } = workerData;
const next = new Int32Array(counter);
const { hostname, port } = new URL(url);
const path = "/rest/v1/household_state?on_conflict=household_id";
const requests = bodies.map((text, h) => {
  const body = Buffer.from(text);
  const head =
    `POST ${path} HTTP/1.1\r\nhost: ${hostname}:${port}\r\napikey: ${anonKey}\r\n` +
    `authorization: Bearer ${tokens[h]}\r\ncontent-type: application/json\r\n` +
    `prefer: resolution=merge-duplicates\r\ncontent-length: ${body.length}\r\n\r\n`;
  return Buffer.concat([Buffer.from(head, "latin1"), body]);
});

// The length of the first whole answer in `buf` and its status, or nothing while it is incomplete.
function answerIn(buf) {
  const end = buf.indexOf("\r\n\r\n");
  if (end < 0) return null;
  const head = buf.subarray(0, end).toString("latin1");
  const status = Number(head.slice(9, 12));
  const length = /\r\ncontent-length: *(\d+)/i.exec(head);
  if (length) {
    const size = end + 4 + Number(length[1]);
    return buf.length < size ? null : { status, size, bodyStart: end + 4 };
  }
  if (!/\r\ntransfer-encoding: *chunked/i.test(head)) throw new Error(`an answer of unknown length: ${head}`);
  const last = buf.indexOf("\r\n0\r\n\r\n", end);
  return last < 0 ? null : { status, size: last + 7, bodyStart: end + 4 };
}

function openConnection() {
  return new Promise((opened, failed) => {
    const socket = connect(Number(port), hostname);
    socket.setNoDelay(true);
    let buf = Buffer.alloc(0);
    let waiting = null;
    socket.once("connect", () => opened(connection));
    socket.on("error", (e) => (waiting ? waiting.fail(e) : failed(e)));
    socket.on("close", () => waiting?.fail(new Error("the server closed the connection")));
    socket.on("data", (chunk) => {
      buf = buf.length ? Buffer.concat([buf, chunk]) : chunk;
      const answer = waiting && answerIn(buf);
      if (!answer) return;
      const body = buf.subarray(answer.bodyStart, answer.size).toString();
      buf = buf.subarray(answer.size);
      const w = waiting;
      waiting = null;
      if (answer.status >= 300) w.fail(new Error(`upsert: ${answer.status} ${body}`));
      else w.done();
    });
    const connection = {
      upsert: (h) =>
        new Promise((done, fail) => {
          waiting = { done, fail };
          socket.write(requests[h]);
        }),
      close: () => socket.destroy(),
    };
  });
}

async function loop(connection, latencies) {
  for (;;) {
    const i = Atomics.add(next, 0, 1);
    if (i >= total) return;
    const t0 = performance.now();
    await connection.upsert(i % bodies.length);
    latencies.push(performance.now() - t0);
  }
}

// Before the timed part: each loop's connection open and the code warm, with a few upserts of the
// first households (not counted).
const connections = await Promise.all(Array.from({ length: loops }, () => openConnection()));
await Promise.all(
  connections.map(async (connection, j) => {
    for (let k = 0; k < 3; k++) await connection.upsert((j + k) % bodies.length);
  }),
);
parentPort.once("message", async () => {
  const latencies = [];
  await Promise.all(connections.map((connection) => loop(connection, latencies)));
  for (const connection of connections) connection.close();
  parentPort.postMessage(latencies);
});
parentPort.postMessage("ready");
