// The server reads requests and writes answers on several threads, each with its own socket on
// the port: every answer still reaches the request it belongs to, realtime still delivers every
// change while the writes arrive on different threads, WebSockets are upgraded as before, and the
// server stops cleanly with requests and sockets open.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import type { RealtimeChannel, RealtimePostgresChangesPayload } from "@supabase/supabase-js";
import WebSocket from "ws";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { DEV_JWT_SECRET, serverBinary, startHouseholdStack, type HouseholdStack } from "../e2e/stack";
import {
  createHousehold,
  freePort,
  joinHousehold,
  signInWithCode,
  waitFor,
  type HouseholdRow,
  type SignedIn,
} from "./support";

const THREADS = 4;

type Row = { household_id: string; state: { n: number; by: string }; updated_by: string };

let stack: HouseholdStack;
let port: number;
let users: SignedIn[];
let homes: HouseholdRow[];

beforeAll(async () => {
  port = await freePort();
  stack = await startHouseholdStack({ port, serverArgs: ["--http-threads", String(THREADS)] });
  users = await Promise.all(["ada", "ben", "cy"].map((n) => signInWithCode(stack.url, stack.anonKey, n)));
  homes = await Promise.all(users.map((u, i) => createHousehold(u, `Home ${i}`)));
}, 60_000);

afterAll(async () => {
  await stack?.stop();
});

/** Listening TCP sockets on `port`, from the system's table. */
function listeningSockets(port: number): number {
  const hex = port.toString(16).toUpperCase().padStart(4, "0");
  return ["/proc/net/tcp", "/proc/net/tcp6"]
    .flatMap((file) => readFileSync(file, "utf8").split("\n").slice(1))
    .map((line) => line.trim().split(/\s+/))
    .filter((f) => f.length > 3 && f[1].endsWith(`:${hex}`) && f[3] === "0A").length;
}

function headers(user: SignedIn | null, extra: Record<string, string> = {}): Record<string, string> {
  return {
    apikey: stack.anonKey,
    ...(user ? { Authorization: `Bearer ${user.accessToken}` } : {}),
    ...extra,
  };
}

function upsert(user: SignedIn, householdId: string, n: number): Promise<Response> {
  return fetch(`${stack.url}/rest/v1/household_state?on_conflict=household_id`, {
    method: "POST",
    headers: headers(user, {
      "Content-Type": "application/json",
      Prefer: "resolution=merge-duplicates,return=representation",
    }),
    body: JSON.stringify({ household_id: householdId, state: { n, by: user.email }, updated_by: user.userId }),
  });
}

interface Ask {
  what: string;
  send: () => Promise<Response>;
  check: (res: Response, body: string) => void;
}

/** Requests of several kinds and callers, each with the one answer that is right for it. */
function mixedRequests(round: number): Ask[] {
  const asks: Ask[] = [];
  users.forEach((user, i) => {
    const own = homes[i];
    const other = homes[(i + 1) % homes.length];
    asks.push(
      {
        what: `${user.email} reads their household`,
        send: () => fetch(`${stack.url}/rest/v1/households?id=eq.${own.id}&select=name`, { headers: headers(user) }),
        check: (res, body) => {
          expect(res.status).toBe(200);
          expect(JSON.parse(body)).toEqual([{ name: own.name }]);
        },
      },
      {
        what: `${user.email} reads another household`,
        send: () => fetch(`${stack.url}/rest/v1/households?id=eq.${other.id}&select=name`, { headers: headers(user) }),
        check: (res, body) => {
          expect(res.status).toBe(200);
          expect(JSON.parse(body)).toEqual([]);
        },
      },
      {
        what: `${user.email} stores document ${round}`,
        send: () => upsert(user, own.id, round * 10 + i),
        check: (res, body) => {
          expect([200, 201]).toContain(res.status); // 201 when it made the row
          const rows = JSON.parse(body) as Row[];
          expect(rows).toHaveLength(1);
          expect(rows[0]).toMatchObject({ household_id: own.id, state: { n: round * 10 + i, by: user.email } });
        },
      },
      {
        what: `${user.email} asks who they are`,
        send: () => fetch(`${stack.url}/auth/v1/user`, { headers: headers(user) }),
        check: (res, body) => {
          expect(res.status).toBe(200);
          expect(JSON.parse(body)).toMatchObject({ id: user.userId, email: user.email });
        },
      },
    );
  });
  asks.push(
    {
      what: "a forged token",
      send: () => fetch(`${stack.url}/rest/v1/households?select=name`, { headers: { apikey: stack.anonKey, Authorization: "Bearer x.y.z" } }),
      check: (res) => expect(res.status).toBe(401),
    },
    {
      what: "a preflight",
      send: () =>
        fetch(`${stack.url}/rest/v1/households`, {
          method: "OPTIONS",
          headers: { Origin: "http://127.0.0.1:5173", "Access-Control-Request-Method": "POST", "Access-Control-Request-Headers": "apikey, content-type" },
        }),
      check: (res) => {
        expect(res.status).toBeLessThan(300);
        expect(res.headers.get("access-control-allow-origin")).toBe("http://127.0.0.1:5173");
      },
    },
    {
      what: "a path nobody serves",
      send: () => fetch(`${stack.url}/nowhere/${round}`, { headers: headers(null) }),
      check: (res) => expect(res.status).toBe(404),
    },
  );
  return asks;
}

describe("several HTTP threads", () => {
  it("listen on the port with a socket each", () => {
    expect(listeningSockets(port)).toBe(THREADS);
  });

  it("leave a port another server listens on to it: a second server on the port does not start", async () => {
    const second = spawn(
      serverBinary(),
      ["--listen", `127.0.0.1:${port}`, "--database", stack.conninfo, "--http-threads", String(THREADS),
        "--jwt-secret", DEV_JWT_SECRET, "--allow-development-secret"],
      { stdio: ["ignore", "ignore", "pipe"] },
    );
    let stderr = "";
    second.stderr.on("data", (chunk: Buffer) => (stderr += chunk.toString()));
    // One that started would share the port: it is stopped, and the test fails.
    const guard = setTimeout(() => second.kill("SIGKILL"), 10_000);
    const code = await new Promise<number | null>((done) => second.once("exit", (c) => done(c)));
    clearTimeout(guard);
    expect(code).toBe(1);
    expect(stderr).toContain(`cannot listen on 127.0.0.1:${port}`);
    expect(listeningSockets(port)).toBe(THREADS);
  });

  it("answer every request of many concurrent clients with its own answer", async () => {
    const asks = Array.from({ length: 12 }, (_, round) => mixedRequests(round)).flat();
    const outcomes = await Promise.all(
      asks.map(async (ask) => {
        const res = await ask.send();
        return { ask, res, body: await res.text() };
      }),
    );
    for (const { ask, res, body } of outcomes) {
      try {
        ask.check(res, body);
      } catch (error) {
        throw new Error(`${ask.what}: ${(error as Error).message}\n${body}`);
      }
    }
  });

  it("deliver every change to a subscriber while the writes arrive on several threads", async () => {
    const [ada, ben] = users;
    const home = homes[0];
    expect(await joinHousehold(ben, home.invite_code)).toMatchObject({ id: home.id });
    ben.client.realtime.setAuth(ben.accessToken);
    const received: RealtimePostgresChangesPayload<Row>[] = [];
    const channel: RealtimeChannel = ben.client.channel(`household_state:${home.id}`);
    const status = await new Promise<string>((done) => {
      channel
        .on(
          "postgres_changes",
          { event: "*", schema: "public", table: "household_state", filter: `household_id=eq.${home.id}` },
          (payload) => received.push(payload as RealtimePostgresChangesPayload<Row>),
        )
        .subscribe((s) => {
          if (s !== "CLOSED") done(s);
        });
    });
    expect(status).toBe("SUBSCRIBED");

    const sent = Array.from({ length: 40 }, (_, i) => 1000 + i);
    const answers = await Promise.all(sent.map((n) => upsert(ada, home.id, n)));
    expect(answers.map((r) => r.status).filter((s) => s !== 200 && s !== 201)).toEqual([]);
    const seen = () => new Set(received.map((c) => (c.new as Row).state?.n));
    await waitFor(() => (sent.every((n) => seen().has(n)) ? true : undefined), 10_000, "every change");
    expect(received.filter((c) => sent.includes((c.new as Row).state.n))).toHaveLength(sent.length);
    await ben.client.removeChannel(channel);
  });

  it("upgrade realtime sockets as before: compressed frames, and a plain request refused", async () => {
    const ws = new WebSocket(`${stack.url.replace("http", "ws")}/realtime/v1/websocket?apikey=${stack.anonKey}&vsn=2.0.0`);
    await new Promise<void>((done, fail) => {
      ws.once("open", () => done());
      ws.once("error", fail);
    });
    expect(ws.extensions).toContain("permessage-deflate");
    const reply = new Promise<unknown>((done) => ws.once("message", (data) => done(JSON.parse(String(data)))));
    ws.send(JSON.stringify([null, "1", "phoenix", "heartbeat", {}]));
    expect(await reply).toEqual([null, "1", "phoenix", "phx_reply", { status: "ok", response: {} }]);
    ws.close();

    const plain = await fetch(`${stack.url}/realtime/v1/websocket?apikey=${stack.anonKey}`);
    expect(plain.status).toBe(400);
  });

  it("stop cleanly with requests in flight and sockets open, and listen again", async () => {
    const sockets = await Promise.all(
      Array.from({ length: 8 }, async () => {
        const ws = new WebSocket(`${stack.url.replace("http", "ws")}/realtime/v1/websocket?apikey=${stack.anonKey}&vsn=2.0.0`);
        await new Promise((done) => ws.once("open", done));
        return ws;
      }),
    );
    const inFlight = Array.from({ length: 60 }, (_, i) => upsert(users[i % 3], homes[i % 3].id, 5000 + i).catch(() => null));
    const stopped = await stack.stopServer();
    expect(stopped).toEqual({ code: 0, signal: null });
    await Promise.all(inFlight);
    for (const ws of sockets) await waitFor(() => (ws.readyState === WebSocket.CLOSED ? true : undefined), 5000, "the socket closed");
    expect(await stack.serverLog()).toContain("stopping");

    await stack.startServer();
    expect(listeningSockets(port)).toBe(THREADS);
    const res = await fetch(`${stack.url}/rest/v1/households?id=eq.${homes[0].id}&select=name`, { headers: headers(users[0]) });
    expect(await res.json()).toEqual([{ name: homes[0].name }]);
  });
});
