// Realtime in the Phoenix serializer's version 1.0.0 (JSON objects), as the Python client and
// older clients speak it, beside version 2.0.0; each socket is answered in its own version.
import WebSocket from "ws";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startHouseholdStack, type HouseholdStack } from "../e2e/stack";
import { createHousehold, freePort, pushState, signInWithCode, waitFor, type HouseholdRow, type SignedIn } from "./support";

let stack: HouseholdStack;
let ada: SignedIn;
let home: HouseholdRow;

beforeAll(async () => {
  stack = await startHouseholdStack({ port: await freePort() });
  ada = await signInWithCode(stack.url, stack.anonKey, "ada");
  home = await createHousehold(ada, "Both versions");
}, 60_000);
afterAll(async () => {
  await stack?.stop();
});

interface Socket {
  ws: WebSocket;
  frames: string[];
}

function open(vsn: string | null): Promise<Socket> {
  const query = vsn === null ? "" : `&vsn=${vsn}`;
  const ws = new WebSocket(`${stack.url.replace("http", "ws")}/realtime/v1/websocket?apikey=${stack.anonKey}${query}`);
  const socket: Socket = { ws, frames: [] };
  ws.on("message", (data) => socket.frames.push(String(data)));
  return new Promise((done, fail) => {
    ws.once("open", () => done(socket));
    ws.once("error", fail);
  });
}

const parsed = (s: Socket) => s.frames.map((f) => JSON.parse(f));
const binding = () => ({ event: "*", schema: "public", table: "household_state", filter: `household_id=eq.${home.id}` });

describe("serializer 1.0.0", () => {
  it.each([
    ["vsn=1.0.0", "1.0.0"],
    ["no vsn (Phoenix's default)", null],
  ])("joins, beats, hears a change and leaves with %s", async (_what, vsn) => {
    const s = await open(vsn);
    const topic = `realtime:household_state:${home.id}`;
    const reply = (ref: string) => waitFor(() => parsed(s).find((f) => f.ref === ref && f.event === "phx_reply"), 5000, `reply ${ref}`);
    try {
      s.ws.send(JSON.stringify({ topic, event: "phx_join", ref: "1", join_ref: "1", payload: { access_token: ada.accessToken, config: { postgres_changes: [binding()] } } }));
      const joined = await reply("1");
      expect(joined).toMatchObject({ topic, event: "phx_reply", ref: "1", payload: { status: "ok" } });
      expect(Array.isArray(joined)).toBe(false);
      const bindingId = joined.payload.response.postgres_changes[0].id;
      expect(joined.payload.response.postgres_changes[0]).toMatchObject(binding());

      s.ws.send(JSON.stringify({ topic: "phoenix", event: "heartbeat", payload: {}, ref: "2" }));
      expect(await reply("2")).toEqual({ topic: "phoenix", event: "phx_reply", payload: { status: "ok", response: {} }, ref: "2" });

      expect((await pushState(ada, home.id, { v1: vsn ?? "default" })).error).toBeNull();
      const change = await waitFor(() => parsed(s).find((f) => f.event === "postgres_changes"), 5000, "the change");
      expect(change).toMatchObject({ topic, ref: null, payload: { ids: [bindingId], data: { type: expect.stringMatching(/INSERT|UPDATE/), table: "household_state" } } });
      expect(change.payload.data.record.state).toEqual({ v1: vsn ?? "default" });

      s.ws.send(JSON.stringify({ topic, event: "phx_leave", payload: {}, ref: "3" }));
      expect((await reply("3")).payload.status).toBe("ok");
      const before = s.frames.length;
      expect((await pushState(ada, home.id, { after: "leave" })).error).toBeNull();
      // A heartbeat after the push: its reply comes after any change would have.
      s.ws.send(JSON.stringify({ topic: "phoenix", event: "heartbeat", payload: {}, ref: "4" }));
      await reply("4");
      expect(parsed(s).slice(before).filter((f) => f.event === "postgres_changes")).toEqual([]);
    } finally {
      s.ws.close();
    }
  });

  it("answers a 1.0.0 socket and a 2.0.0 socket each in its own version", async () => {
    const [one, two] = await Promise.all([open("1.0.0"), open("2.0.0")]);
    const topic = `realtime:household_state:${home.id}`;
    try {
      one.ws.send(JSON.stringify({ topic, event: "phx_join", ref: "1", payload: { access_token: ada.accessToken, config: { postgres_changes: [binding()] } } }));
      two.ws.send(JSON.stringify(["1", "1", topic, "phx_join", { access_token: ada.accessToken, config: { postgres_changes: [binding()] } }]));
      await waitFor(() => parsed(one).find((f) => f.event === "phx_reply"), 5000, "v1 join");
      await waitFor(() => parsed(two).find((f) => f[3] === "phx_reply"), 5000, "v2 join");
      expect((await pushState(ada, home.id, { both: true })).error).toBeNull();
      const v1 = await waitFor(() => parsed(one).find((f) => f.event === "postgres_changes"), 5000, "v1 change");
      const v2 = await waitFor(() => parsed(two).find((f) => f[3] === "postgres_changes"), 5000, "v2 change");
      expect(v1.payload.data.record.state).toEqual({ both: true });
      expect(v2[4].data.record.state).toEqual({ both: true });
      // A frame in the other version's shape is not understood: no reply.
      two.ws.send(JSON.stringify({ topic: "phoenix", event: "heartbeat", payload: {}, ref: "9" }));
      two.ws.send(JSON.stringify([null, "10", "phoenix", "heartbeat", {}]));
      await waitFor(() => parsed(two).find((f) => f[1] === "10"), 5000, "v2 heartbeat reply");
      expect(parsed(two).some((f) => f[1] === "9" || f.ref === "9")).toBe(false);
    } finally {
      one.ws.close();
      two.ws.close();
    }
  });

  it("closes a socket of a version it does not speak, saying why", async () => {
    const ws = new WebSocket(`${stack.url.replace("http", "ws")}/realtime/v1/websocket?apikey=${stack.anonKey}&vsn=3.0.0`);
    const [code, reason] = await new Promise<[number, string]>((done) => ws.once("close", (c, r) => done([c, String(r)])));
    expect(code).toBe(1008);
    expect(reason).toBe("Unsupported serializer version 3.0.0: this server speaks vsn=1.0.0 and vsn=2.0.0");
  });
});
