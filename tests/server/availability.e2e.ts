// The server keeps answering through floods of sockets, idle connections, malformed requests and
// a database that stops answering.
import { connect, type Socket } from "node:net";
import WebSocket from "ws";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startHouseholdStack, type HouseholdStack } from "../e2e/stack";
import { createHousehold, freePort, pushState, signInWithCode, waitFor, type HouseholdRow, type SignedIn } from "./support";

const PER_CLIENT = 100;
const PER_USER = 3;
const CHANNELS = 3;
const IDLE_SECONDS = 2;

let stack: HouseholdStack;
let ada: SignedIn;
let home: HouseholdRow;

beforeAll(async () => {
  stack = await startHouseholdStack({
    port: await freePort(),
    // Far fewer descriptors than sockets are coming: the server must live within them.
    descriptorLimit: 300,
    serverArgs: [
      "--realtime-per-client", String(PER_CLIENT),
      "--realtime-per-user", String(PER_USER),
      "--realtime-channels", String(CHANNELS),
      "--http-idle-timeout", String(IDLE_SECONDS),
      "--db-statement-timeout", "1500",
      "--db-wait-limit", "1500",
    ],
  });
  ada = await signInWithCode(stack.url, stack.anonKey, "ada");
  home = await createHousehold(ada, "Sturdy");
}, 60_000);

afterAll(async () => {
  await stack?.thawDatabase().catch(() => {});
  await stack?.stop();
});

const wsUrl = () => `${stack.url.replace("http", "ws")}/realtime/v1/websocket?apikey=${stack.anonKey}&vsn=2.0.0`;

interface Outcome {
  ws: WebSocket;
  open: boolean;
  closeCode?: number;
  closeReason?: string;
}

function openSocket(): Promise<Outcome> {
  return new Promise((done) => {
    const ws = new WebSocket(wsUrl());
    const outcome: Outcome = { ws, open: false };
    ws.once("open", () => {
      outcome.open = true;
      // Wait a moment for a refusal, which comes as a close right after the upgrade.
      setTimeout(() => done(outcome), 300);
    });
    ws.once("close", (code, reason) => {
      outcome.open = false;
      outcome.closeCode = code;
      outcome.closeReason = String(reason);
      done(outcome);
    });
    ws.once("error", () => {});
  });
}

function join(ws: WebSocket, topic: string, ref: string): Promise<{ status: string; response: { reason?: string } }> {
  return new Promise((done) => {
    const onMessage = (data: WebSocket.RawData) => {
      const [, r, , event, payload] = JSON.parse(String(data));
      if (r === ref && event === "phx_reply") {
        ws.off("message", onMessage);
        done(payload);
      }
    };
    ws.on("message", onMessage);
    ws.send(
      JSON.stringify([
        ref,
        ref,
        topic,
        "phx_join",
        {
          access_token: ada.accessToken,
          config: { postgres_changes: [{ event: "*", schema: "public", table: "household_state", filter: `household_id=eq.${home.id}` }] },
        },
      ]),
    );
  });
}

async function health(): Promise<number> {
  return (await fetch(`${stack.url}/_health`, { signal: AbortSignal.timeout(10_000) })).status;
}

describe("a flood of realtime sockets", () => {
  it("refuses 1,100 sockets from one address beyond the cap and answers during and after", async () => {
    const flood = Array.from({ length: 1100 }, () => openSocket());
    // While they come in, the server answers.
    const during = await health();
    const outcomes = await Promise.all(flood);
    const open = outcomes.filter((o) => o.open);
    const refused = outcomes.filter((o) => !o.open);
    expect(during).toBe(200);
    expect(open).toHaveLength(PER_CLIENT);
    expect(refused).toHaveLength(1100 - PER_CLIENT);
    expect(refused.every((o) => o.closeCode === 1008)).toBe(true);
    expect(refused[0].closeReason).toBe("Too many realtime connections from this address");
    expect(await health()).toBe(200);
    expect(await stack.serverLog()).toContain("descriptor limit raised from 300 to 600");

    for (const o of open) o.ws.close();
    await waitFor(() => (open.every((o) => o.ws.readyState === WebSocket.CLOSED) ? true : undefined), 20_000, "the sockets to close");
    // After: new sockets and data requests are served again.
    const again = await openSocket();
    expect(again.open).toBe(true);
    expect((await join(again.ws, "realtime:after", "1")).status).toBe("ok");
    again.ws.close();
    expect((await pushState(ada, home.id, { after: "flood" })).error).toBeNull();
  }, 120_000);

  it("limits the sockets one user joins and the channels of one socket", async () => {
    const sockets = await Promise.all(Array.from({ length: PER_USER + 1 }, () => openSocket()));
    try {
      const replies = [];
      for (const [i, s] of sockets.entries()) replies.push(await join(s.ws, `realtime:user-${i}`, String(i + 1)));
      expect(replies.slice(0, PER_USER).every((r) => r.status === "ok")).toBe(true);
      expect(replies[PER_USER]).toEqual({ status: "error", response: { reason: "Too many realtime connections for this user" } });

      const first = sockets[0].ws;
      const more = [];
      for (let i = 1; i <= CHANNELS; i++) more.push(await join(first, `realtime:more-${i}`, `m${i}`));
      expect(more.slice(0, CHANNELS - 1).every((r) => r.status === "ok")).toBe(true);
      expect(more[CHANNELS - 1]).toEqual({ status: "error", response: { reason: "Too many channels on this connection" } });
      // Joining a channel it has already joined again is no new channel.
      expect((await join(first, "realtime:more-1", "again")).status).toBe("ok");
    } finally {
      for (const s of sockets) s.ws.close();
    }
  });
});

function rawConnection(): Promise<{ socket: Socket; received: () => string; closed: Promise<void> }> {
  return new Promise((done, fail) => {
    const socket = connect(Number(new URL(stack.url).port), "127.0.0.1");
    let text = "";
    socket.on("data", (d) => (text += d.toString("latin1")));
    const closed = new Promise<void>((c) => socket.once("close", () => c()));
    socket.once("connect", () => done({ socket, received: () => text, closed }));
    socket.once("error", fail);
  });
}

describe("connections", () => {
  it("closes a keep-alive connection that stays idle, and one that never sends a request", async () => {
    const idle = await rawConnection();
    idle.socket.write(`GET /_health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n`);
    await waitFor(() => (idle.received().includes("\r\n\r\n") ? true : undefined), 5000, "the answer");
    expect(idle.received()).toMatch(/^HTTP\/1\.1 200/);
    const silent = await rawConnection();
    await Promise.all([idle.closed, silent.closed]);
    expect(silent.received()).toBe("");
  }, 20_000);

  it("refuses a request with two different Content-Length headers and reads nothing after it", async () => {
    const c = await rawConnection();
    const smuggled = `GET /_outbox HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n`;
    const body = `{"a":1}${smuggled}`;
    c.socket.write(
      `POST /rest/v1/households HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: ${stack.anonKey}\r\n` +
        `Content-Type: application/json\r\nContent-Length: ${body.length}\r\nContent-Length: 7\r\n\r\n${body}`,
    );
    await c.closed;
    const answers = c.received().match(/HTTP\/1\.1 \d+/g) ?? [];
    expect(answers).toEqual(["HTTP/1.1 400"]);
    expect(c.received()).toContain("conflicting Content-Length");
  });

  it("keeps serving a request whose Content-Length headers agree", async () => {
    const c = await rawConnection();
    c.socket.write(`GET /_health HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nContent-Length: 0\r\n\r\n`);
    await waitFor(() => (c.received().includes("\r\n\r\n") ? true : undefined), 5000, "the answer");
    expect(c.received()).toMatch(/^HTTP\/1\.1 200/);
    c.socket.destroy();
  });

  it.each([
    ["an escape that is not UTF-8", "%C3%28"],
    ["a NUL character", "a%00b"],
    ["an unpaired surrogate", "%ED%A0%80"],
  ])("answers 400 for a filter value with %s", async (_what, value) => {
    const res = await fetch(`${stack.url}/rest/v1/households?select=*&name=eq.${value}`, {
      headers: { apikey: stack.anonKey, authorization: `Bearer ${ada.accessToken}` },
    });
    expect(res.status).toBe(400);
    expect((await res.json()).message).toBe("The query string is not valid percent-encoded UTF-8 text");
  });
});

describe("a database that stops answering", () => {
  it("answers /_health at once and data requests with 503 within the limit", async () => {
    expect(await health()).toBe(200);
    await stack.freezeDatabase();
    try {
      const started = Date.now();
      const statuses = await Promise.all(
        Array.from({ length: 20 }, () =>
          fetch(`${stack.url}/rest/v1/households?select=*`, {
            headers: { apikey: stack.anonKey, authorization: `Bearer ${ada.accessToken}` },
            signal: AbortSignal.timeout(15_000),
          }).then((r) => r.status),
        ),
      );
      const waited = Date.now() - started;
      expect(statuses.every((s) => s === 503)).toBe(true);
      // The statement limit and the wait limit are 1.5 s each; a second more for the deadline.
      expect(waited).toBeLessThan(8000);
      const asked = Date.now();
      expect(await health()).toBe(503);
      expect(Date.now() - asked).toBeLessThan(1000);
    } finally {
      await stack.thawDatabase();
    }
    await expectPoll(async () => (await health()) === 200);
    expect((await pushState(ada, home.id, { after: "thaw" })).error).toBeNull();
  }, 60_000);
});

async function expectPoll(check: () => Promise<boolean>, timeoutMs = 15_000) {
  const deadline = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error("condition not met in time");
    await new Promise((r) => setTimeout(r, 100));
  }
}
