import { describe, expect, it } from "vitest";
import { projectKeyOnlyInApikey } from "./client";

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
