import { join, resolve } from "node:path";
import { describe, expect, it, vi } from "vitest";
import { importsOf, pageSources } from "../testing/importEdges";
import { createBackendClient, projectKeyOnlyInApikey, sessionStorageKey, withSession } from "./client";
import { recordingClient } from "../testing/recordingClient";

const key = "sb_publishable_k1nnest-family-project";

/** The headers each request reached the network with. */
function recorder() {
  const seen: Headers[] = [];
  const inner: typeof fetch = async (input, init) => {
    seen.push(new Headers(init?.headers ?? (input instanceof Request ? input.headers : undefined)));
    return new Response("{}");
  };
  return { seen, fetch: projectKeyOnlyInApikey(key, inner) };
}

describe("the project key travels only as apikey", () => {
  it.each([
    ["the key as bearer is dropped", { apikey: key, Authorization: `Bearer ${key}` }, null],
    ["a user's token stays", { apikey: key, Authorization: "Bearer user.jwt.token" }, "Bearer user.jwt.token"],
    ["no Authorization stays none", { apikey: key }, null],
  ])("%s", async (_name, headers, authorization) => {
    const { seen, fetch } = recorder();
    await fetch("http://127.0.0.1:1/rest/v1/x", { method: "GET", headers });
    expect(seen[0].get("Authorization")).toBe(authorization);
    expect(seen[0].get("apikey")).toBe(key);
  });

  it("reads the headers of a Request object too", async () => {
    const { seen, fetch } = recorder();
    await fetch(
      new Request("http://127.0.0.1:1/auth/v1/otp", {
        headers: { apikey: key, Authorization: `Bearer ${key}` },
      }),
    );
    expect(seen[0].get("Authorization")).toBeNull();
    expect(seen[0].get("apikey")).toBe(key);
  });
});

describe("the data API's fetch", () => {
  it.each([
    ["signed out: the key as apikey, no bearer", null, {}, null],
    ["signed in: the user's token as bearer", "user.jwt", {}, "Bearer user.jwt"],
    ["a caller's own Authorization wins", "user.jwt", { Authorization: "Bearer other" }, "Bearer other"],
  ])("%s", async (_name, token, headers, authorization) => {
    const seen: Headers[] = [];
    const send = withSession(key, async () => token, async (_input, init) => {
      seen.push(new Headers(init?.headers));
      return new Response("[]");
    });
    await send("http://127.0.0.1:1/rest/v1/households", { headers });
    expect(seen[0].get("apikey")).toBe(key);
    expect(seen[0].get("Authorization")).toBe(authorization);
  });

  it("reaches the network through the client with the key only as apikey while signed out", async () => {
    const seen: { url: string; headers: Headers }[] = [];
    const client = createBackendClient(
      { url: "http://127.0.0.1:1", anonKey: key },
      {
        storage: { getItem: () => null, setItem: () => {}, removeItem: () => {} },
        fetch: async (input, init) => {
          seen.push({ url: String(input), headers: new Headers(init?.headers) });
          return new Response("[]", { headers: { "Content-Type": "application/json" } });
        },
      },
    );
    await client!.from("households").select("id");
    await client!.rpc("household_by_invite_code", { code: "ABC123" });
    expect(seen.map((request) => request.url)).toEqual([
      "http://127.0.0.1:1/rest/v1/households?select=id",
      "http://127.0.0.1:1/rest/v1/rpc/household_by_invite_code",
    ]);
    for (const request of seen) {
      expect(request.headers.get("apikey")).toBe(key);
      expect(request.headers.get("Authorization")).toBeNull();
    }
  });
});

describe("a database function called with its arguments as JSON text", () => {
  function clientAnswering(status: number, body: string, token: string | null = "user.jwt") {
    const { client, dataRequests } = recordingClient({ url: "http://127.0.0.1:1", projectKey: key, token, status, body });
    return { client, seen: dataRequests };
  }

  it("sends the text as it is, with the user's token, and reads the function's result", async () => {
    const { client, seen } = clientAnswering(200, '{"stored":true,"updated_at":"v2"}');
    const args = '{"hid":"h1","next_state":{"members":[]},"expected":"v1"}';
    expect(await client.rpcJson("store_household_state", args)).toEqual({
      data: { stored: true, updated_at: "v2" },
      error: null,
      status: 200,
    });
    const [request] = seen();
    expect(request.url).toBe("http://127.0.0.1:1/rest/v1/rpc/store_household_state");
    expect(request.method).toBe("POST");
    expect(request.body).toBe(args);
    expect(request.headers.get("Content-Type")).toBe("application/json");
    expect(request.headers.get("apikey")).toBe(key);
    expect(request.headers.get("Authorization")).toBe("Bearer user.jwt");
  });

  it.each([
    ["the data API's error", 403, '{"message":"permission denied","code":"42501"}', { message: "permission denied", code: "42501" }],
    ["a body that is not JSON", 502, "Bad Gateway", { message: "Bad Gateway" }],
    ["no body at all", 500, "", { message: "" }],
  ])("answers a refusal with %s and the status", async (_, status, body, error) => {
    const { client } = clientAnswering(status, body);
    const answer = await client.rpcJson("store_household_state", "{}");
    expect(answer.data).toBeNull();
    expect(answer.status).toBe(status);
    expect(answer.error).toMatchObject(error);
  });
});

describe("the stored session", () => {
  it.each([
    ["http://127.0.0.1:54321", "sb-127-auth-token"],
    ["https://abcdefgh.supabase.co", "sb-abcdefgh-auth-token"],
    ["https://family.example.org/", "sb-family-auth-token"],
  ])("for %s is kept under %s, as earlier builds kept it", (url, storageKey) => {
    expect(sessionStorageKey(url)).toBe(storageKey);
  });
});

describe("the script ships only the parts of the backend client the page uses", () => {
  const root = resolve(import.meta.dirname, "../..");

  it("no page source imports the all-in-one client or its file storage client", () => {
    const whole = ["@supabase/supabase-js", "@supabase/storage-js"];
    const found = pageSources(root, join(root, "app"))
      .flatMap(importsOf)
      .filter((line) => whole.some((name) => line.specifier === name || line.specifier.startsWith(`${name}/`)));
    expect(found).toEqual([]);
  });

  it("the sign-in and realtime clients' logs stay off, which lets the page build leave out their calls", async () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    try {
      const client = createBackendClient(
        { url: "http://127.0.0.1:1", anonKey: key },
        {
          storage: { getItem: () => null, setItem: () => {}, removeItem: () => {} },
          fetch: async () => new Response("{}", { headers: { "Content-Type": "application/json" } }),
        },
      );
      await client!.auth.getSession();
      await client!.auth.signOut({ scope: "local" });
      expect(log).not.toHaveBeenCalled();
      expect(client!.realtime.hasLogger()).toBe(false);
    } finally {
      log.mockRestore();
    }
  });

  it("the check sees such an import", () => {
    const lines = importsOf({ path: "app/cloud/x.ts", text: 'import { createClient } from "@supabase/supabase-js";' });
    expect(lines.map((line) => line.specifier)).toEqual(["@supabase/supabase-js"]);
  });
});
