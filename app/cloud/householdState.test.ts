import { describe, expect, it, vi } from "vitest";
import type { BackendClient, RpcAnswer } from "./client";
import { recordingClient } from "../testing/recordingClient";
import { documentJson } from "../state/documentJson";
import { sendSignInLink, signOut, verifySignInCode } from "./auth";
import { createSyncBackend, problemOf, storeBodyLimitBytes, storeState, subscribeHouseholdState } from "./householdState";
import {
  createHousehold,
  joinHousehold,
  leaveHousehold,
  lookupHousehold,
  sendMemberInvite,
} from "./households";

/** A client whose realtime side records the channel and hands out its change callback. */
function realtimeClient() {
  const seen: {
    name?: string;
    filter?: unknown;
    callback?: (payload: unknown) => void;
    report?: (status: string) => void;
  } = {};
  const channel = {
    on(_kind: string, filter: unknown, callback: (payload: unknown) => void) {
      seen.filter = filter;
      seen.callback = callback;
      return channel;
    },
    subscribe: (report?: (status: string) => void) => {
      seen.report = report;
      return channel;
    },
  };
  const removeChannel = vi.fn(async () => "ok");
  const client = {
    channel: (name: string) => {
      seen.name = name;
      return channel;
    },
    removeChannel,
  } as unknown as BackendClient;
  return { client, seen, removeChannel, channel };
}

describe("subscribeHouseholdState", () => {
  it("follows the household's row and passes on the state of inserts and updates only", () => {
    const { client, seen, removeChannel, channel } = realtimeClient();
    const received: unknown[] = [];
    const stop = subscribeHouseholdState("h1", (state, revision) => received.push([state, revision]), () => {}, client);
    expect(seen.name).toBe("household_state:h1");
    expect(seen.filter).toEqual({
      event: "*",
      schema: "public",
      table: "household_state",
      filter: "household_id=eq.h1",
    });
    const events = [
      { eventType: "INSERT", new: { household_id: "h1", state: { members: [] }, updated_at: "t1" }, old: {} },
      { eventType: "UPDATE", new: { household_id: "h1", state: { members: [{ id: "m" }] } }, old: {} },
      { eventType: "DELETE", new: {}, old: { household_id: "h1" } },
      { eventType: "UPDATE", new: { household_id: "h1", state: null }, old: {} },
      { eventType: "UPDATE", new: { household_id: "h1" }, old: {} },
    ];
    for (const event of events) seen.callback?.(event);
    expect(received).toEqual([
      [{ members: [] }, "t1"],
      [{ members: [{ id: "m" }] }, null],
    ]);
    stop();
    expect(removeChannel).toHaveBeenCalledWith(channel);
  });
});

describe("the channel's state", () => {
  it("reports up on SUBSCRIBED and down on errors, time-outs and closing, and nothing after unsubscribing", () => {
    const { client, seen } = realtimeClient();
    const states: boolean[] = [];
    const stop = subscribeHouseholdState("h1", () => {}, (up) => states.push(up), client);
    for (const status of ["SUBSCRIBED", "CHANNEL_ERROR", "TIMED_OUT", "SUBSCRIBED", "CLOSED"]) seen.report?.(status);
    stop();
    seen.report?.("SUBSCRIBED");
    expect(states).toEqual([true, false, false, true, false]);
  });
});

describe("storeState", () => {
  function rpcClient(answer: RpcAnswer = { data: { stored: true, updated_at: "2026-12-21T03:00:00.000001+00:00" }, error: null, status: 200 }) {
    const rpc = vi.fn(async (_fn: string, _body: string) => answer);
    return { client: { rpcJson: rpc } as unknown as BackendClient, rpc };
  }

  it.each<[string, string | null]>([
    ["over the version it was made from", "v1"],
    ["where none is stored yet", null],
  ])("stores %s and answers the new version", async (_, expected) => {
    const { client, rpc } = rpcClient();
    const doc = { members: [{ id: "m1", name: 'Ana "Nana" Érsek' }], notes: [] };
    expect(await storeState("h1", doc, expected, client)).toEqual({
      kind: "stored",
      revision: "2026-12-21T03:00:00.000001+00:00",
    });
    expect(rpc).toHaveBeenCalledTimes(1);
    const [fn, body] = rpc.mock.calls[0];
    expect(fn).toBe("store_household_state");
    expect(JSON.parse(body)).toEqual({ hid: "h1", next_state: doc, expected });
  });

  it("sends the document's text as the local store wrote it, without writing the document out again", async () => {
    const { client, rpc } = rpcClient();
    let reads = 0;
    const doc = new Proxy(
      { members: [{ id: "m1", name: "Ana" }], finances: { transactions: [{ id: "t1", amount: 12.5 }] } },
      {
        get(target, key, receiver) {
          reads++;
          return Reflect.get(target, key, receiver);
        },
        ownKeys(target) {
          reads++;
          return Reflect.ownKeys(target);
        },
      },
    );
    const written = documentJson(doc);
    reads = 0;
    await storeState("h1", doc, "v1", client);
    expect(reads).toBe(0);
    expect(rpc.mock.calls[0][1]).toContain(`"next_state":${written}`);
  });

  it.each<[string, RpcAnswer, unknown]>([
    ["another write came first", { data: { stored: false }, error: null, status: 200 }, { kind: "conflict" }],
    ["refused", { data: null, error: { message: "permission denied" }, status: 403 }, { kind: "failed", problem: "refused" }],
    ["the server failed", { data: null, error: { message: "boom" }, status: 500 }, { kind: "failed", problem: "server-unreachable" }],
  ])("answers %s", async (_, answer, result) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { client } = rpcClient(answer);
    expect(await storeState("h1", { members: [] }, "v1", client)).toEqual(result);
    vi.restoreAllMocks();
  });

  it("answers a network that fails as a server that cannot be reached", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const client = { rpcJson: async () => Promise.reject(new TypeError("Failed to fetch")) } as unknown as BackendClient;
    expect(await storeState("h1", { members: [] }, "v1", client)).toEqual({ kind: "failed", problem: "server-unreachable" });
    vi.restoreAllMocks();
  });

  it.each<[string, string]>([
    ["plain text", "x"],
    ["text outside ASCII, counted in bytes", "é"],
  ])("names a document too large for the server as such without sending it (%s)", async (_name, letter) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { client, rpc } = rpcClient();
    const size = letter === "x" ? storeBodyLimitBytes + 1 : Math.ceil(storeBodyLimitBytes / 2) + 1;
    expect(await storeState("h1", { notes: letter.repeat(size) }, null, client)).toEqual({
      kind: "failed",
      problem: "too-large",
    });
    expect(rpc).not.toHaveBeenCalled();
    vi.restoreAllMocks();
  });
});

describe("the store request on the wire", () => {
  const url = "http://127.0.0.1:1";
  const projectKey = "sb_publishable_wire-test";

  function clientSeeing() {
    const { client, dataRequests } = recordingClient({
      url,
      projectKey,
      token: "user.jwt",
      status: 200,
      body: '{"stored":true,"updated_at":"v2"}',
    });
    return { client, requests: dataRequests };
  }

  async function bytesOf(body: unknown): Promise<Uint8Array> {
    if (typeof body === "string") return new TextEncoder().encode(body);
    return new Uint8Array(await (body as Blob).arrayBuffer());
  }

  it.each<[string, string | null, unknown]>([
    ["plain text over a version", "2026-12-21T03:00:00.000001+00:00", { members: [{ id: "m1", name: "Ana" }], notes: [] }],
    [
      "text outside ASCII, quotes and escapes, where none is stored yet",
      null,
      { members: [{ id: "m1", name: 'Ana "Nana" Érsek 👵' }], notes: ["line\nbreak", "tab\t", "\u2028"], amount: -12.5 },
    ],
  ])("sends the arguments' JSON as UTF-8, byte for byte, as application/json with the user's token (%s)", async (_, expected, doc) => {
    const { client, requests } = clientSeeing();
    expect(await storeState("h1", doc, expected, client)).toEqual({ kind: "stored", revision: "v2" });
    const [request, ...more] = requests();
    expect(more).toEqual([]);
    expect(request.url).toBe(`${url}/rest/v1/rpc/store_household_state`);
    expect(request.method).toBe("POST");
    expect([...request.headers.entries()].map(([name, value]) => [name.toLowerCase(), value]).sort()).toEqual([
      ["apikey", projectKey],
      ["authorization", "Bearer user.jwt"],
      ["content-type", "application/json"],
    ]);
    // A body given as a Blob with a type of its own would name it as the request's type.
    if (typeof request.body !== "string") expect((request.body as Blob).type).toBe("");
    const text = JSON.stringify({ hid: "h1", next_state: doc, expected });
    expect(await bytesOf(request.body)).toEqual(new TextEncoder().encode(text));
  });
});

describe("problemOf", () => {
  it.each<[number | undefined, string]>([
    [413, "too-large"],
    [500, "server-unreachable"],
    [503, "server-unreachable"],
    [undefined, "server-unreachable"],
    [408, "server-unreachable"],
    [429, "server-unreachable"],
    [401, "refused"],
    [403, "refused"],
  ])("reads status %s as %s", (status, problem) => {
    expect(problemOf(status)).toBe(problem);
  });
});

describe("without a backend client", () => {
  it("finds no household, pulls none, pushes nothing and subscribes to nothing", async () => {
    const backend = createSyncBackend(null, { url: "", anonKey: "" });
    expect(await backend.lookupHousehold("u1")).toBeNull();
    expect(await backend.pullState("h1")).toEqual({ kind: "none" });
    expect(await backend.storeState("h1", {}, null)).toEqual({ kind: "failed", problem: "server-unreachable" });
    await expect(backend.leaveHousehold("h1", "u1")).resolves.toBeUndefined();
    const stop = backend.subscribeHouseholdState("h1", () => {}, () => {});
    expect(stop).toBeTypeOf("function");
    stop();
  });
});

describe("operations the user starts, without a backend client", () => {
  const invite = { toEmail: "a@example.com", memberName: "A", householdName: "H", inviteCode: "ABC234" };
  it.each([
    ["sendSignInLink", () => sendSignInLink("a@example.com", null, "http://127.0.0.1")],
    ["verifySignInCode", () => verifySignInCode("a@example.com", "123456", null)],
    ["createHousehold", () => createHousehold("My family", "u1", null)],
    ["joinHousehold", () => joinHousehold("ABC234", "u1", null)],
    ["sendMemberInvite", () => sendMemberInvite(invite, null)],
  ])("%s fails with the configuration message", async (_name, operation) => {
    await expect(operation()).rejects.toThrow(/^Supabase not configured$/);
  });

  it("signOut, leaveHousehold and lookupHousehold quietly do nothing", async () => {
    await expect(signOut(null)).resolves.toBeUndefined();
    await expect(leaveHousehold("h1", "u1", null)).resolves.toBeUndefined();
    await expect(lookupHousehold("u1", null)).resolves.toBeNull();
  });
});
