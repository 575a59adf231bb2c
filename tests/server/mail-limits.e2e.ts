// Sign-in mails are limited per address, per client address and in total per hour, so that the
// anon key alone cannot turn the server into a spam cannon.
import { request } from "node:http";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { readOutbox, startHouseholdStack, type HouseholdStack } from "../e2e/stack";
import { freePort, newClient, uniqueEmail } from "./support";

const PER_ADDRESS = 3;
const PER_CLIENT = 6;
const TOTAL = 10;

/** POST /auth/v1/otp from the loopback address `from`: another address is another client. */
function ask(stack: HouseholdStack, email: string, from = "127.0.0.1"): Promise<number> {
  const body = JSON.stringify({ email, create_user: true });
  return new Promise((done, fail) => {
    const req = request(
      `${stack.url}/auth/v1/otp`,
      {
        method: "POST",
        localAddress: from,
        headers: { apikey: stack.anonKey, "content-type": "application/json", "content-length": Buffer.byteLength(body) },
      },
      (res) => {
        res.resume();
        res.on("end", () => done(res.statusCode ?? 0));
      },
    );
    req.on("error", fail);
    req.end(body);
  });
}

describe("sign-in mail limits", () => {
  let stack: HouseholdStack;
  beforeAll(async () => {
    stack = await startHouseholdStack({
      port: await freePort(),
      otpIntervalSeconds: 0,
      serverArgs: ["--otp-per-address", String(PER_ADDRESS), "--otp-per-client", String(PER_CLIENT), "--otp-total", String(TOTAL)],
    });
  }, 60_000);
  afterAll(async () => {
    await stack?.stop();
  });

  it("limits mails to one address, the real client seeing the hosted service's error", async () => {
    const email = uniqueEmail("often");
    const client = newClient(stack.url, stack.anonKey);
    for (let i = 0; i < PER_ADDRESS; i++) expect((await client.auth.signInWithOtp({ email })).error).toBeNull();
    const { error } = await client.auth.signInWithOtp({ email });
    expect(error?.status).toBe(429);
    expect(error?.code).toBe("over_email_send_rate_limit");
    expect(error?.message).toMatch(/^Too many sign-in mails were asked for\. Try again in \d+ minutes?\.$/);
    expect((await readOutbox(stack.url, email)).length).toBe(PER_ADDRESS);
  });

  it("limits one client asking for many addresses", async () => {
    // PER_ADDRESS mails went out from this client in the test above.
    const answers = [];
    for (let i = 0; i < PER_CLIENT; i++) answers.push(await ask(stack, uniqueEmail("spray")));
    expect(answers.filter((s) => s === 200)).toHaveLength(PER_CLIENT - PER_ADDRESS);
    expect(answers.at(-1)).toBe(429);
  });

  it("limits all mails together, whichever client asks", async () => {
    // Another loopback address is another client; the total still holds.
    const answers = [];
    for (let i = 0; i < TOTAL; i++) answers.push(await ask(stack, uniqueEmail("total"), "127.0.0.2"));
    expect(answers.filter((s) => s === 200)).toHaveLength(TOTAL - PER_CLIENT);
    const mails = (await readOutbox(stack.url)).filter((m) => m.kind === "sign-in");
    expect(mails).toHaveLength(TOTAL);
  });
});
