import { AuthApiError, AuthRetryableFetchError, AuthSessionMissingError } from "@supabase/supabase-js";
import { describe, expect, it } from "vitest";
import { authSource, signInRedirect } from "./auth";
import type { BackendClient } from "./client";

describe("signInRedirect", () => {
  it.each([
    ["http://127.0.0.1:5173", "http:", "http://127.0.0.1:5173"],
    ["https://kinnest.example", "https:", "https://kinnest.example"],
    ["kinnest://app", "kinnest:", "kinnest://app/"],
  ])("for the origin %s (%s) names %s", (origin, protocol, expected) => {
    expect(signInRedirect({ origin, protocol })).toBe(expected);
  });
});

describe("authSource", () => {
  function clientAnswering(answer: { data: { user: unknown }; error: unknown }) {
    return { auth: { getUser: async () => answer } } as unknown as BackendClient;
  }

  it.each([
    [
      "a user",
      { data: { user: { id: "u1", email: "a@example.com", aud: "authenticated" } }, error: null },
      { id: "u1", email: "a@example.com" },
    ],
    ["no stored session", { data: { user: null }, error: new AuthSessionMissingError() }, null],
    [
      "a refusal of the service",
      { data: { user: null }, error: new AuthApiError("invalid JWT", 401, "bad_jwt") },
      null,
    ],
  ])("reads %s as the answer's user", async (_name, answer, user) => {
    await expect(authSource(clientAnswering(answer))!.currentUser()).resolves.toEqual(user);
  });

  it("reads a request that got no answer as a failure, so the stored session's report stands", async () => {
    const offline = clientAnswering({
      data: { user: null },
      error: new AuthRetryableFetchError("Failed to fetch", 0),
    });
    await expect(authSource(offline)!.currentUser()).rejects.toThrow("Failed to fetch");
  });

  it("is absent without a client", () => {
    expect(authSource(null)).toBeNull();
  });
});
