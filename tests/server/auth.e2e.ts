// Sign-in through the outbox link and code, refresh with rotation, global sign-out, and the
// auth errors the client sees.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { latestSignInMail, startHouseholdStack, type HouseholdStack } from "../e2e/stack";
import { freePort, newClient, openLink, signInWithCode, uniqueEmail } from "./support";

let stack: HouseholdStack;

beforeAll(async () => {
  stack = await startHouseholdStack({ port: await freePort() });
});
afterAll(async () => {
  await stack?.stop();
});

async function requestLink(email: string, redirectTo: string) {
  const client = newClient(stack.url, stack.anonKey);
  const { error } = await client.auth.signInWithOtp({ email, options: { emailRedirectTo: redirectTo } });
  expect(error).toBeNull();
  return latestSignInMail(stack.url, email);
}

describe("sign-in link", () => {
  it("returns to the requested origin with a session the client takes up", async () => {
    const email = uniqueEmail("link");
    const { link } = await requestLink(email, "http://127.0.0.1:5173");
    const { location, fragment } = await openLink(link);
    expect(location.startsWith("http://127.0.0.1:5173#")).toBe(true);
    expect(fragment.get("token_type")).toBe("bearer");
    expect(fragment.get("type")).toBe("magiclink");
    expect(Number(fragment.get("expires_in"))).toBe(3600);
    expect(Number(fragment.get("expires_at"))).toBeGreaterThan(Date.now() / 1000);

    const client = newClient(stack.url, stack.anonKey);
    const { data, error } = await client.auth.setSession({
      access_token: fragment.get("access_token")!,
      refresh_token: fragment.get("refresh_token")!,
    });
    expect(error).toBeNull();
    expect(data.user?.email).toBe(email);
    const user = await client.auth.getUser();
    expect(user.data.user?.email).toBe(email);
    expect(user.data.user?.aud).toBe("authenticated");
  });

  it("works once: the second visit and the code afterwards are refused", async () => {
    const email = uniqueEmail("once");
    const { link, code } = await requestLink(email, "kinnest://app");
    const first = await openLink(link);
    expect(first.location.startsWith("kinnest://app#access_token=")).toBe(true);
    const second = await openLink(link);
    expect(second.location).toBe(
      "kinnest://app#error=access_denied&error_code=otp_expired&error_description=Email+link+is+invalid+or+has+expired",
    );
    const client = newClient(stack.url, stack.anonKey);
    const { error } = await client.auth.verifyOtp({ email, token: code, type: "email" });
    expect(error?.status).toBe(403);
    expect(error?.message).toBe("Token has expired or is invalid");
  });

  it.each([
    ["an unknown origin", "https://evil.example.com"],
    ["user info hiding another host", "http://127.0.0.1@evil.example.com"],
    ["a look-alike host", "http://127.0.0.1.evil.example.com:80"],
  ])("sends the browser to the site URL instead of %s", async (_what, target) => {
    const email = uniqueEmail("redirect");
    const { link } = await requestLink(email, target);
    const { location } = await openLink(link);
    expect(location.startsWith("kinnest://app#access_token=")).toBe(true);
  });
});

describe("sign-in code", () => {
  it("signs in, refreshes with a rotated token and refuses the old one", async () => {
    const user = await signInWithCode(stack.url, stack.anonKey, "code");
    const { data: session } = await user.client.auth.getSession();
    const firstRefresh = session.session!.refresh_token;
    const refreshed = await user.client.auth.refreshSession();
    expect(refreshed.error).toBeNull();
    expect(refreshed.data.session?.refresh_token).not.toBe(firstRefresh);
    expect(refreshed.data.user?.id).toBe(user.userId);

    const replay = await fetch(`${stack.url}/auth/v1/token?grant_type=refresh_token`, {
      method: "POST",
      headers: { apikey: stack.anonKey, "content-type": "application/json" },
      body: JSON.stringify({ refresh_token: firstRefresh }),
    });
    expect(replay.status).toBe(400);
    expect((await replay.json()).error_code).toBe("refresh_token_already_used");
    // Replaying a rotated token ends the session it belonged to.
    const after = await fetch(`${stack.url}/auth/v1/token?grant_type=refresh_token`, {
      method: "POST",
      headers: { apikey: stack.anonKey, "content-type": "application/json" },
      body: JSON.stringify({ refresh_token: refreshed.data.session!.refresh_token }),
    });
    expect(after.status).toBe(400);
  });

  it("gives up a pending sign-in after five wrong codes", async () => {
    const email = uniqueEmail("guess");
    const { code } = await requestLink(email, "kinnest://app");
    const client = newClient(stack.url, stack.anonKey);
    const wrong = code === "000000" ? "111111" : "000000";
    for (let i = 0; i < 5; i++) {
      const { error } = await client.auth.verifyOtp({ email, token: wrong, type: "email" });
      expect(error?.code).toBe("otp_expired");
    }
    const { error } = await client.auth.verifyOtp({ email, token: code, type: "email" });
    expect(error?.code).toBe("otp_expired");
  });

  it("limits wrong codes per address across mails; the link keeps working", async () => {
    const email = uniqueEmail("guesser");
    const client = newClient(stack.url, stack.anonKey);
    for (let round = 0; round < 2; round++) {
      if (round > 0) await new Promise((r) => setTimeout(r, 1100)); // the per-address mail interval
      const { code } = await requestLink(email, "kinnest://app");
      const wrong = code === "000000" ? "111111" : "000000";
      for (let i = 0; i < 5; i++) {
        expect((await client.auth.verifyOtp({ email, token: wrong, type: "email" })).error?.code).toBe("otp_expired");
      }
    }
    await new Promise((r) => setTimeout(r, 1100));
    const { code, link } = await requestLink(email, "kinnest://app");
    const { error } = await client.auth.verifyOtp({ email, token: code, type: "email" });
    expect(error?.status).toBe(429);
    expect(error?.code).toBe("over_request_rate_limit");
    expect(error?.message).toMatch(/^Too many wrong codes for this address\. Open the link in the mail, or try again in \d+ minutes?\.$/);
    const { fragment } = await openLink(link);
    expect(fragment.get("access_token")).toBeTruthy();
  });

  it("global sign-out ends every session of the user", async () => {
    const user = await signInWithCode(stack.url, stack.anonKey, "global");
    // A second device of the same user, once the per-address mail interval (1 s here) has passed.
    await new Promise((r) => setTimeout(r, 1100));
    const { link } = await requestLink(user.email, "kinnest://app");
    const { fragment } = await openLink(link);
    const other = newClient(stack.url, stack.anonKey);
    await other.auth.setSession({
      access_token: fragment.get("access_token")!,
      refresh_token: fragment.get("refresh_token")!,
    });

    const { error } = await user.client.auth.signOut({ scope: "global" });
    expect(error).toBeNull();
    expect((await user.client.auth.getSession()).data.session).toBeNull();
    const refresh = await other.auth.refreshSession();
    expect(refresh.error?.code).toBe("refresh_token_not_found");
    const me = await fetch(`${stack.url}/auth/v1/user`, {
      headers: { apikey: stack.anonKey, authorization: `Bearer ${fragment.get("access_token")}` },
    });
    expect(me.status).toBe(403);
  });
});

describe("auth errors", () => {
  it.each([
    ["an address without @", "not-an-address", 400, "validation_failed"],
    ["an address with a line break", "a@example.com\r\nBcc: x@example.com", 400, "validation_failed"],
  ])("refuses %s", async (_what, email, status, code) => {
    const client = newClient(stack.url, stack.anonKey);
    const { error } = await client.auth.signInWithOtp({ email });
    expect(error?.status).toBe(status);
    expect(error?.code).toBe(code);
  });

  it.each([
    ["a type that is not text", { type: 1, email: "a@example.com", token: "123456" }],
    ["an address that is not text", { type: "email", email: ["a@example.com"], token: "123456" }],
    ["a code that is not text", { type: "email", email: "a@example.com", token: 123456 }],
  ])("refuses a code check with %s and keeps serving", async (_what, body) => {
    const res = await fetch(`${stack.url}/auth/v1/verify`, {
      method: "POST",
      headers: { apikey: stack.anonKey, "content-type": "application/json" },
      body: JSON.stringify(body),
    });
    expect(res.status).toBe(400);
    expect((await res.json()).code).toBe("validation_failed");
    expect((await fetch(`${stack.url}/_health`)).status).toBe(200);
  });

  it("limits sign-in mails per address in the hosted service's shape", async () => {
    const email = uniqueEmail("limit");
    const client = newClient(stack.url, stack.anonKey);
    expect((await client.auth.signInWithOtp({ email })).error).toBeNull();
    const { error } = await client.auth.signInWithOtp({ email });
    expect(error?.status).toBe(429);
    expect(error?.code).toBe("over_email_send_rate_limit");
    expect(error?.message).toMatch(/^For security purposes, you can only request this after \d+ seconds\.$/);
  });

  it("needs an API key", async () => {
    const res = await fetch(`${stack.url}/auth/v1/otp`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ email: uniqueEmail("nokey") }),
    });
    expect(res.status).toBe(401);
    expect((await stack.outbox()).some((m) => m.subject.includes("nokey"))).toBe(false);
  });

  it("answers CORS preflights and exposes the API version", async () => {
    const res = await fetch(`${stack.url}/auth/v1/otp`, {
      method: "OPTIONS",
      headers: { origin: "kinnest://app", "access-control-request-method": "POST" },
    });
    expect(res.status).toBe(200);
    expect(res.headers.get("access-control-allow-origin")).toBe("kinnest://app");
    expect(res.headers.get("access-control-allow-headers")).toContain("x-supabase-api-version");
    expect(res.headers.get("access-control-expose-headers")).toContain("X-Supabase-Api-Version");
  });

  it.each([
    ["a web page of another site", { origin: "https://evil.example" }],
    ["a proxy on this machine", { "x-forwarded-for": "203.0.113.9" }],
  ])("keeps the outbox from %s", async (_what, headers) => {
    const res = await fetch(`${stack.url}/_outbox`, { headers });
    expect(res.status).toBe(403);
    expect(await res.text()).not.toContain("@");
  });

  it("keeps the outbox to this machine and sign-in secrets out of the log", async () => {
    const email = uniqueEmail("secret");
    const { code, link } = await requestLink(email, "kinnest://app");
    const log = await stack.serverLog();
    expect(log).toContain(email);
    expect(log).not.toContain(code);
    expect(log).not.toContain(new URL(link).searchParams.get("token")!);
  });
});
