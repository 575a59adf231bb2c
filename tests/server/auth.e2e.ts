// Sign-in through the outbox link and code, refresh with rotation, global sign-out, and the
// auth errors the client sees.
import { createClient } from "@supabase/supabase-js";
import { randomUUID } from "node:crypto";
import WebSocket from "ws";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { latestSignInMail, readOutbox, startHouseholdStack, type HouseholdStack } from "../e2e/stack";
import { freePort, newClient, openLink, signInWithCode, sql, signToken, uniqueEmail } from "./support";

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
  async function refresh(token: string) {
    const res = await fetch(`${stack.url}/auth/v1/token?grant_type=refresh_token`, {
      method: "POST",
      headers: { apikey: stack.anonKey, "content-type": "application/json" },
      body: JSON.stringify({ refresh_token: token }),
    });
    return { status: res.status, body: await res.json() };
  }

  it("signs in, refreshes with a rotated token and refuses the old one once its grace is over", async () => {
    const user = await signInWithCode(stack.url, stack.anonKey, "code");
    const { data: session } = await user.client.auth.getSession();
    const firstRefresh = session.session!.refresh_token;
    const refreshed = await user.client.auth.refreshSession();
    expect(refreshed.error).toBeNull();
    expect(refreshed.data.session?.refresh_token).not.toBe(firstRefresh);
    expect(refreshed.data.user?.id).toBe(user.userId);

    // The rotation happened more than 10 s ago.
    sql(stack.conninfo, "update auth.refresh_tokens set revoked_at = now() - interval '11 seconds' where revoked");
    const replay = await refresh(firstRefresh);
    expect(replay.status).toBe(400);
    expect(replay.body.error_code).toBe("refresh_token_already_used");
    // Replaying a rotated token ends the session it belonged to.
    expect((await refresh(refreshed.data.session!.refresh_token)).status).toBe(400);
  });

  it("keeps the session through a retried refresh", async () => {
    const user = await signInWithCode(stack.url, stack.anonKey, "retry");
    const { data } = await user.client.auth.getSession();
    const old = data.session!.refresh_token;
    // The first answer is lost on the way; the client sends the same token again.
    expect((await refresh(old)).status).toBe(200);
    const retried = await user.client.auth.refreshSession({ refresh_token: old });
    expect(retried.error).toBeNull();
    expect(retried.data.user?.id).toBe(user.userId);
    const user2 = await user.client.auth.getUser();
    expect(user2.data.user?.id).toBe(user.userId);
    // Later refreshes go on working, also after the grace of the first token is over.
    sql(stack.conninfo, "update auth.refresh_tokens set revoked_at = now() - interval '11 seconds' where revoked");
    const later = await user.client.auth.refreshSession();
    expect(later.error).toBeNull();
  });

  it("keeps the session through two refreshes of it at once", async () => {
    const user = await signInWithCode(stack.url, stack.anonKey, "twice");
    const { data } = await user.client.auth.getSession();
    const both = await Promise.all([refresh(data.session!.refresh_token), refresh(data.session!.refresh_token)]);
    expect(both.map((r) => r.status)).toEqual([200, 200]);
    // Whichever answer the client keeps, its refresh token and access token work.
    for (const answer of both) {
      const client = newClient(stack.url, stack.anonKey);
      const set = await client.auth.setSession({
        access_token: answer.body.access_token,
        refresh_token: answer.body.refresh_token,
      });
      expect(set.error).toBeNull();
      expect((await client.auth.refreshSession()).error).toBeNull();
      expect((await client.auth.getUser()).data.user?.id).toBe(user.userId);
    }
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
    ["https://evil.example", null],
    ["http://127.0.0.1.evil.example", null],
    ["null", null],
    ["http://127.0.0.1:5173", "http://127.0.0.1:5173"],
    ["http://localhost:4173", "http://localhost:4173"],
  ])("lets the page of %s read answers: %s", async (origin, allowed) => {
    for (const method of ["OPTIONS", "GET"]) {
      const res = await fetch(`${stack.url}/rest/v1/households?select=*`, {
        method,
        headers: { origin, apikey: stack.anonKey, "access-control-request-method": "GET" },
      });
      expect(res.headers.get("access-control-allow-origin"), method).toBe(allowed);
    }
  });

  it("refuses a realtime socket opened by a page of another site", async () => {
    const ws = new WebSocket(`${stack.url.replace("http", "ws")}/realtime/v1/websocket?apikey=${stack.anonKey}&vsn=2.0.0`, {
      origin: "https://evil.example",
    });
    const code = await new Promise<number>((done) => ws.once("close", (c) => done(c)));
    expect(code).toBe(1008);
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

describe("tokens", () => {
  function claimsOf(token: string): Record<string, unknown> {
    return JSON.parse(Buffer.from(token.split(".")[1], "base64url").toString("utf8"));
  }
  const without = (claims: Record<string, unknown>, name: string) =>
    Object.fromEntries(Object.entries(claims).filter(([key]) => key !== name));

  it.each([
    ["without exp", (c: Record<string, unknown>) => without(c, "exp")],
    ["without a session", (c: Record<string, unknown>) => without(c, "session_id")],
    ["of a session that does not exist", (c: Record<string, unknown>) => ({ ...c, session_id: randomUUID() })],
    ["valid for thirty days", (c: Record<string, unknown>) => ({ ...c, exp: Math.floor(Date.now() / 1000) + 30 * 86400 })],
  ])("refuses a user token %s everywhere", async (_what, change) => {
    const ada = await signInWithCode(stack.url, stack.anonKey, "forger");
    const token = signToken(change(claimsOf(ada.accessToken)), stack.jwtSecret);
    const client = createClient(stack.url, stack.anonKey, {
      auth: { persistSession: false, autoRefreshToken: false },
      global: { headers: { Authorization: `Bearer ${token}` } },
    });
    const rows = await client.from("households").select("*");
    expect(rows.error).not.toBeNull();
    expect(rows.status).toBe(401);
    const user = await fetch(`${stack.url}/auth/v1/user`, {
      headers: { apikey: stack.anonKey, authorization: `Bearer ${token}` },
    });
    expect([401, 403]).toContain(user.status);
    const invite = await client.functions.invoke("send-household-welcome", {
      body: { householdName: "H", inviteCode: "ABCDEF" },
    });
    expect(invite.error).not.toBeNull();
    // The genuine token still works.
    expect((await ada.client.from("households").select("*")).error).toBeNull();
  });

  it("lets a signed-out token end no other session", async () => {
    const email = uniqueEmail("twodevices");
    const sessions = [];
    for (const device of ["laptop", "phone"]) {
      const client = newClient(stack.url, stack.anonKey);
      expect((await client.auth.signInWithOtp({ email })).error).toBeNull();
      const { code } = await latestSignInMail(stack.url, email, { after: sessions.at(-1)?.mailId });
      const { data, error } = await client.auth.verifyOtp({ email, token: code, type: "email" });
      expect(error, device).toBeNull();
      const mails = await readOutbox(stack.url, email);
      sessions.push({ client, token: data.session!.access_token, mailId: mails.at(-1)!.id });
      await new Promise((r) => setTimeout(r, 1100)); // the per-address mail interval
    }
    const [laptop, phone] = sessions;
    const logout = (token: string, scope: string) =>
      fetch(`${stack.url}/auth/v1/logout?scope=${scope}`, {
        method: "POST",
        headers: { apikey: stack.anonKey, authorization: `Bearer ${token}` },
      });
    expect((await logout(laptop.token, "local")).status).toBe(204);
    // The laptop's token is still unexpired, but its session has ended.
    expect((await logout(laptop.token, "global")).status).toBe(403);
    const still = await fetch(`${stack.url}/auth/v1/user`, {
      headers: { apikey: stack.anonKey, authorization: `Bearer ${phone.token}` },
    });
    expect(still.status).toBe(200);
  });
});
