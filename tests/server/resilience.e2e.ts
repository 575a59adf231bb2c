// The server through a database restart, under 200 concurrent requests and 100 realtime sockets.
import { FunctionsRelayError } from "@supabase/supabase-js";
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
  home = await createHousehold(ada, "Sturdy");
});
afterAll(async () => {
  await stack?.stop();
});

const restHeaders = () => ({ apikey: stack.anonKey, authorization: `Bearer ${ada.accessToken}` });

describe("database restart", () => {
  it("answers 503 while the database is down and works again after", async () => {
    await stack.stopDatabase();
    const down = await fetch(`${stack.url}/rest/v1/households?select=*`, { headers: restHeaders() });
    expect(down.status).toBe(503);
    expect((await down.json()).code).toBe("PGRST000");
    const health = await fetch(`${stack.url}/_health`);
    expect(health.status).toBe(503);
    const auth = await fetch(`${stack.url}/auth/v1/user`, { headers: restHeaders() });
    expect(auth.status).toBe(503);
    const invite = await ada.client.functions.invoke("send-member-invite", {
      body: { toEmail: "kid@example.com", memberName: "Kid", householdName: "H", inviteCode: home.invite_code },
    });
    expect(invite.error).toBeInstanceOf(FunctionsRelayError);
    expect(invite.error?.message).toBe("Relay Error invoking the Edge Function");

    await stack.startDatabase();
    const res = await fetch(`${stack.url}/rest/v1/households?select=*`, { headers: restHeaders() });
    expect(res.status).toBe(200);
    expect((await res.json()).map((h: HouseholdRow) => h.id)).toEqual([home.id]);
  });

  it("keeps realtime working across a restart", async () => {
    const received: unknown[] = [];
    ada.client.realtime.setAuth(ada.accessToken);
    const channel = ada.client.channel(`household_state:${home.id}`);
    await new Promise<void>((done) =>
      channel
        .on("postgres_changes", { event: "*", schema: "public", table: "household_state", filter: `household_id=eq.${home.id}` }, (p) =>
          received.push(p),
        )
        .subscribe((s) => s === "SUBSCRIBED" && done()),
    );
    await stack.restartDatabase();
    const result = await pushState(ada, home.id, { after: "restart" });
    expect(result.error).toBeNull();
    await waitFor(() => (received.length > 0 ? true : undefined), 8000, "the change after the restart");
    await ada.client.removeAllChannels();
  });
});

describe("load", () => {
  it("serves 200 concurrent requests", async () => {
    const results = await Promise.all(
      Array.from({ length: 200 }, (_, i) =>
        i % 2 === 0
          ? fetch(`${stack.url}/rest/v1/household_state?select=state&household_id=eq.${home.id}`, { headers: restHeaders() }).then((r) => r.status)
          : pushState(ada, home.id, { n: i }).then((r) => r.status),
      ),
    );
    expect(results.filter((s) => s === 200 || s === 201)).toHaveLength(200);
  });

  it("holds 100 open realtime sockets and delivers to each", async () => {
    const url = `${stack.url.replace("http", "ws")}/realtime/v1/websocket?apikey=${stack.anonKey}&vsn=2.0.0`;
    const sockets = await Promise.all(
      Array.from(
        { length: 100 },
        () =>
          new Promise<{ ws: WebSocket; events: number }>((done, fail) => {
            const ws = new WebSocket(url);
            const entry = { ws, events: 0 };
            ws.on("message", (data) => {
              const [, , , event, payload] = JSON.parse(String(data));
              if (event === "phx_reply" && payload.status === "ok") done(entry);
              if (event === "postgres_changes") entry.events++;
            });
            ws.once("open", () =>
              ws.send(
                JSON.stringify([
                  "1",
                  "1",
                  `realtime:household_state:${home.id}`,
                  "phx_join",
                  {
                    config: { postgres_changes: [{ event: "*", schema: "public", table: "household_state", filter: `household_id=eq.${home.id}` }] },
                    access_token: ada.accessToken,
                  },
                ]),
              ),
            );
            ws.once("error", fail);
          }),
      ),
    );
    expect((await pushState(ada, home.id, { fanout: true })).error).toBeNull();
    await waitFor(() => (sockets.every((s) => s.events === 1) ? true : undefined), 10_000, "100 deliveries");
    const health = await fetch(`${stack.url}/_health`);
    expect(health.status).toBe(200);
    for (const s of sockets) s.ws.close();
  });
});
