// Realtime sockets that go quiet or stop reading are closed instead of held open forever or
// left to pile up frames in the server.
import type { Socket } from "node:net";
import WebSocket from "ws";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startHouseholdStack, type HouseholdStack } from "../e2e/stack";
import { createHousehold, freePort, pushState, signInWithCode, waitFor, type SignedIn } from "./support";

const IDLE_SECONDS = 2;
const BACKLOG_LIMIT = 1024 * 1024;

let stack: HouseholdStack;
let ada: SignedIn;

beforeAll(async () => {
  stack = await startHouseholdStack({
    port: await freePort(),
    serverArgs: [
      "--realtime-idle-timeout",
      String(IDLE_SECONDS),
      "--realtime-backlog-limit",
      String(BACKLOG_LIMIT),
    ],
  });
  ada = await signInWithCode(stack.url, stack.anonKey, "ada");
}, 60_000);

afterAll(async () => {
  await stack?.stop();
});

function open(): Promise<WebSocket> {
  const ws = new WebSocket(`${stack.url.replace("http", "ws")}/realtime/v1/websocket?apikey=${stack.anonKey}&vsn=2.0.0`);
  return new Promise((done, fail) => {
    ws.once("open", () => done(ws));
    ws.once("error", fail);
  });
}

function closed(ws: WebSocket): Promise<number> {
  return new Promise((done) => ws.once("close", (code) => done(code)));
}

describe("realtime socket limits", () => {
  it("closes a socket that sends nothing, and keeps one that beats", async () => {
    const [silent, beating] = await Promise.all([open(), open()]);
    let ref = 0;
    const beat = setInterval(() => beating.send(JSON.stringify([null, String(++ref), "phoenix", "heartbeat", {}])), 300);
    try {
      const silentClosed = closed(silent);
      expect(await silentClosed).toBe(1001);
      await new Promise((r) => setTimeout(r, IDLE_SECONDS * 1000 + 1500));
      expect(beating.readyState).toBe(WebSocket.OPEN);
    } finally {
      clearInterval(beat);
      beating.close();
    }
    expect(await stack.serverLog()).toContain("nothing heard for 2 s");
  }, 30_000);

  it("closes a subscriber that stops reading once its unsent frames pass the limit", async () => {
    const home = await createHousehold(ada, "Slow reader");
    const ws = await open();
    const replies: unknown[][] = [];
    ws.on("message", (data) => replies.push(JSON.parse(String(data))));
    const beat = setInterval(() => ws.send(JSON.stringify([null, "hb", "phoenix", "heartbeat", {}])), 500);
    try {
      ws.send(
        JSON.stringify([
          "1",
          "1",
          "realtime:slow",
          "phx_join",
          {
            access_token: ada.accessToken,
            config: {
              postgres_changes: [
                { event: "*", schema: "public", table: "household_state", filter: `household_id=eq.${home.id}` },
              ],
            },
          },
        ]),
      );
      await waitFor(() => replies.find((f) => f[1] === "1"), 5000, "join reply");
      // Stop taking bytes off the wire: the kernel buffers fill, then the server's queue would.
      (ws as unknown as { _socket: Socket })._socket.pause();
      const pad = "x".repeat(1024 * 1024);
      let logged = false;
      for (let i = 0; i < 60 && !logged; ++i) {
        const { error } = await pushState(ada, home.id, { pad, i });
        expect(error).toBeNull();
        logged = (await stack.serverLog()).includes("the client is not reading");
      }
      expect(logged).toBe(true);
      const done = closed(ws);
      (ws as unknown as { _socket: Socket })._socket.resume();
      await done;
    } finally {
      clearInterval(beat);
    }
  }, 60_000);
});
