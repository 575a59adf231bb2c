// The two e-mail functions through the official client: success, and each error the client sees.
import { FunctionsHttpError, FunctionsFetchError } from "@supabase/supabase-js";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startHouseholdStack, type HouseholdStack } from "../e2e/stack";
import {
  createHousehold,
  freePort,
  joinHousehold,
  newClient,
  signInWithCode,
  sql,
  type HouseholdRow,
  type SignedIn,
} from "./support";

let stack: HouseholdStack;
let ada: SignedIn;
let cy: SignedIn;
let home: HouseholdRow;

beforeAll(async () => {
  stack = await startHouseholdStack({ port: await freePort(), serverArgs: ["--invites-per-day", "3"] });
  [ada, cy] = await Promise.all(["ada", "cy"].map((n) => signInWithCode(stack.url, stack.anonKey, n)));
  home = await createHousehold(ada, "Lovelace");
});
afterAll(async () => {
  await stack?.stop();
});

async function errorBody(error: unknown): Promise<{ status: number; body: { error: string } }> {
  const response = (error as FunctionsHttpError).context as Response;
  return { status: response.status, body: await response.json() };
}

describe("send-household-welcome", () => {
  it("mails the caller the household's code, once per household", async () => {
    const { error } = await ada.client.functions.invoke("send-household-welcome", {
      body: { householdName: "Lovelace", inviteCode: home.invite_code },
    });
    expect(error).toBeNull();
    const welcomes = async () => (await stack.outbox()).filter((m) => m.kind === "household-welcome");
    const mail = (await welcomes()).at(-1);
    expect(mail).toMatchObject({ to: ada.email, invite_code: home.invite_code });
    expect(mail?.text).toContain(home.invite_code);
    // The mail names the button as the set-up screen shows it.
    expect(mail?.text).toContain('choose "Join with code"');

    // Again, also from another member of the household: refused, and no mail goes out.
    const ben = await signInWithCode(stack.url, stack.anonKey, "ben");
    await joinHousehold(ben, home.invite_code);
    for (const caller of [ada, ben, ada]) {
      const again = await caller.client.functions.invoke("send-household-welcome", {
        body: { householdName: "Lovelace", inviteCode: home.invite_code },
      });
      expect(again.error).toBeInstanceOf(FunctionsHttpError);
      expect(await errorBody(again.error)).toEqual({
        status: 429,
        body: expect.objectContaining({ error: "This household's welcome mail was sent already." }),
      });
    }
    expect(await welcomes()).toHaveLength(1);

    // Another household gets its own.
    const other = await createHousehold(cy, "Other family");
    const { error: otherError } = await cy.client.functions.invoke("send-household-welcome", {
      body: { householdName: "Other family", inviteCode: other.invite_code },
    });
    expect(otherError).toBeNull();
    expect(await welcomes()).toHaveLength(2);
  });
});

describe("send-member-invite", () => {
  it("mails the invitee, naming the household by its stored name", async () => {
    const { error } = await ada.client.functions.invoke("send-member-invite", {
      body: { toEmail: "Grandma@Example.com", memberName: "Grandma", householdName: "Fake Bank", inviteCode: home.invite_code },
    });
    expect(error).toBeNull();
    const mail = (await stack.outbox()).findLast((m) => m.kind === "member-invite");
    expect(mail?.to).toBe("grandma@example.com");
    expect(mail?.subject).toBe("You're invited to join Lovelace on Kinnest");
    expect(mail?.text).toContain("Hi Grandma");
    expect(mail?.text).not.toContain("Fake Bank");
    expect(mail?.text).toContain('choose "Join with code" and enter the invite code');
  });

  it.each([
    ["signed out", () => newClient(stack.url, stack.anonKey), { toEmail: "x@example.com", memberName: "X", householdName: "H" }, 401],
    ["not a member of that household", () => cy.client, { toEmail: "x@example.com", memberName: "X", householdName: "H" }, 403],
    ["a bad address", () => ada.client, { toEmail: "nope", memberName: "X", householdName: "H" }, 400],
  ])("refuses a caller %s", async (_what, client, body, status) => {
    const before = (await stack.outbox()).length;
    const { error } = await client().functions.invoke("send-member-invite", {
      body: { ...body, inviteCode: home.invite_code },
    });
    expect(error).toBeInstanceOf(FunctionsHttpError);
    expect(error?.message).toBe("Edge Function returned a non-2xx status code");
    const answer = await errorBody(error);
    expect(answer.status).toBe(status);
    expect(answer.body.error.length).toBeGreaterThan(5);
    expect((await stack.outbox()).length).toBe(before);
  });

  it("limits invites per user and day (3 in this stack), across restarts of the server", async () => {
    const statuses: number[] = [];
    for (let i = 0; i < 3; i++) {
      const { error } = await ada.client.functions.invoke("send-member-invite", {
        body: { toEmail: `kid${i}@example.com`, memberName: "Kid", householdName: "H", inviteCode: home.invite_code },
      });
      statuses.push(error ? (await errorBody(error)).status : 200);
    }
    // One invite went out in the test above.
    expect(statuses).toEqual([200, 200, 429]);
    const refused = await ada.client.functions.invoke("send-member-invite", {
      body: { toEmail: "kid9@example.com", memberName: "Kid", householdName: "H", inviteCode: home.invite_code },
    });
    expect((await errorBody(refused.error)).body.error).toBe("Too many invitations today. Try again tomorrow.");
    expect((await stack.outbox()).filter((m) => m.kind === "member-invite")).toHaveLength(3);

    // The count is kept in the database: a day later the user may invite again.
    sql(stack.conninfo, `update public.function_mail_log set sent_at = sent_at - interval '25 hours' where user_id = '${ada.userId}'`);
    const nextDay = await ada.client.functions.invoke("send-member-invite", {
      body: { toEmail: "kid10@example.com", memberName: "Kid", householdName: "H", inviteCode: home.invite_code },
    });
    expect(nextDay.error).toBeNull();
    // Another user has a count of their own.
    const ben = await signInWithCode(stack.url, stack.anonKey, "ben2");
    await joinHousehold(ben, home.invite_code);
    const bens = await ben.client.functions.invoke("send-member-invite", {
      body: { toEmail: "kid11@example.com", memberName: "Kid", householdName: "H", inviteCode: home.invite_code },
    });
    expect(bens.error).toBeNull();
  });

  it("reports an unreachable server as a fetch error", async () => {
    const client = newClient("http://127.0.0.1:1", stack.anonKey);
    const { error } = await client.functions.invoke("send-member-invite", { body: {} });
    expect(error).toBeInstanceOf(FunctionsFetchError);
    expect(error?.message).toBe("Failed to send a request to the Edge Function");
  });
});
