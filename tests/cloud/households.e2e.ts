// The cloud module with the real client library against the household server: sign-in, households,
// the stored document and its live changes.
import { afterAll, afterEach, describe, expect, inject, it, vi } from "vitest";
import { sendSignInLink, verifySignInCode, signOut } from "../../app/cloud/auth";
import type { BackendClient } from "../../app/cloud/client";
import {
  createHousehold,
  joinHousehold,
  leaveHousehold,
  lookupHousehold,
  sendMemberInvite,
} from "../../app/cloud/households";
import {
  deleteHousehold,
  listHistory,
  listMembers,
  loadHistoryDocument,
  removeMember,
  renewInviteCode,
} from "../../app/cloud/householdAdmin";
import { createSyncBackend, pullState, pushState, storeState, subscribeHouseholdState } from "../../app/cloud/householdState";
import { latestSignInMail, readOutbox } from "../e2e/stack";
import { nodeBackendClient } from "./nodeClient";

const backendUrl = inject("backendUrl");
const anonKey = inject("anonKey");
const settings = { url: backendUrl, anonKey };

const clients: BackendClient[] = [];
let counter = 0;

function newClient(fetchThrough?: typeof fetch): BackendClient {
  const client = nodeBackendClient(settings, fetchThrough);
  clients.push(client);
  return client;
}

async function signedIn(fetchThrough?: typeof fetch) {
  counter += 1;
  const email = `cloud-${process.pid}-${Date.now().toString(36)}-${counter}@example.com`;
  const client = newClient(fetchThrough);
  await sendSignInLink(email, client, "http://127.0.0.1:5173");
  const { code } = await latestSignInMail(backendUrl, email);
  await verifySignInCode(email, code, client);
  const { data } = await client.auth.getUser();
  if (!data.user) throw new Error("not signed in");
  return { client, email, userId: data.user.id };
}

async function memberships(client: BackendClient, userId: string) {
  const { data, error } = await client.from("household_members").select("*").eq("user_id", userId);
  expect(error).toBeNull();
  return data ?? [];
}

afterEach(() => {
  vi.restoreAllMocks();
});

afterAll(async () => {
  for (const client of clients) {
    await client.removeAllChannels();
    client.auth.stopAutoRefresh();
  }
});

describe("signing in", () => {
  it("sends the link and signs in with the code; a wrong code is refused with the service's text", async () => {
    const { client, email } = await signedIn();
    expect((await client.auth.getSession()).data.session?.user.email).toBe(email);
    const other = newClient();
    const otherEmail = `wrong-code-${Date.now().toString(36)}@example.com`;
    await sendSignInLink(otherEmail, other, "http://127.0.0.1:5173");
    const { code } = await latestSignInMail(backendUrl, otherEmail);
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const wrong = code === "000000" ? "111111" : "000000";
    await expect(verifySignInCode(otherEmail, wrong, other)).rejects.toThrow(/./);
    expect(error).toHaveBeenCalledWith("verifySignInCode > verify:", expect.anything());
    expect((await other.auth.getSession()).data.session).toBeNull();
  });

  it("signs out globally and forgets the session", async () => {
    const { client } = await signedIn();
    await signOut(client);
    expect((await client.auth.getSession()).data.session).toBeNull();
  });
});

describe("households", () => {
  it("creates a household with a fresh code, the creator as parent, and a welcome e-mail", async () => {
    const { client, userId, email } = await signedIn();
    const household = await createHousehold("The Tavrenne family", userId, client);
    expect(household).toMatchObject({ name: "The Tavrenne family" });
    expect(household.invite_code).toMatch(/^[A-HJ-NP-Z2-9]{6}$/);
    expect(await memberships(client, userId)).toEqual([
      expect.objectContaining({ household_id: household.id, user_id: userId, role: "parent" }),
    ]);
    expect(await lookupHousehold(userId, client)).toMatchObject({ id: household.id, name: "The Tavrenne family" });
    await expect
      .poll(async () =>
        (await readOutbox(backendUrl)).some(
          (mail) => mail.to === email && mail.text.includes(household.invite_code),
        ),
      )
      .toBe(true);
  });

  it("joins with a lower-case code typed with spaces, twice, keeping one membership", async () => {
    const owner = await signedIn();
    const household = await createHousehold("Join me", owner.userId, owner.client);
    const joiner = await signedIn();
    const typed = `  ${household.invite_code.toLowerCase()} `;
    expect(await joinHousehold(typed, joiner.userId, joiner.client)).toMatchObject({ id: household.id });
    expect(await joinHousehold(typed, joiner.userId, joiner.client)).toMatchObject({ id: household.id });
    expect(await memberships(joiner.client, joiner.userId)).toEqual([
      expect.objectContaining({ household_id: household.id, role: "parent" }),
    ]);
    expect(await lookupHousehold(joiner.userId, joiner.client)).toMatchObject({ id: household.id });
  });

  it("refuses a code that names no household and writes nothing", async () => {
    const { client, userId } = await signedIn();
    await expect(joinHousehold("ZZZZZ9", userId, client)).rejects.toThrow(
      /^No household found with that code\.$/,
    );
    expect(await memberships(client, userId)).toEqual([]);
    expect(await lookupHousehold(userId, client)).toBeNull();
  });

  it("after ten unknown codes, says to wait instead of guessing on", async () => {
    const { client, userId } = await signedIn();
    vi.spyOn(console, "error").mockImplementation(() => {});
    for (let i = 0; i < 10; i++) {
      await expect(joinHousehold(`ZZZZZ${i}`, userId, client)).rejects.toThrow(
        "No household found with that code.",
      );
    }
    await expect(joinHousehold("ZZZZZZ", userId, client)).rejects.toThrow(
      /^Lookup failed: Too many attempts\. Try again in a few minutes\./,
    );
  });

  it("leaves twice, keeping the household for its other members", async () => {
    const owner = await signedIn();
    const household = await createHousehold("Leavers", owner.userId, owner.client);
    const member = await signedIn();
    await joinHousehold(household.invite_code, member.userId, member.client);
    await leaveHousehold(household.id, member.userId, member.client);
    await leaveHousehold(household.id, member.userId, member.client);
    expect(await lookupHousehold(member.userId, member.client)).toBeNull();
    expect(await lookupHousehold(owner.userId, owner.client)).toMatchObject({ id: household.id });
  });

  it("without a session fails to create, with the advice after the backend's text", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const anonymous = newClient();
    const failure = createHousehold("Nobody's", "00000000-0000-0000-0000-000000000000", anonymous);
    await expect(failure).rejects.toThrow(
      /^Insert households failed: .+\. If the message mentions "invite_code" or "row-level security", run supabase\/schema-v2\.sql in the Supabase SQL Editor\.$/,
    );
    expect(error).toHaveBeenCalledWith("createHousehold > insert households:", expect.anything());
  });

  it("e-mails an invitation to a member", async () => {
    const { client, userId } = await signedIn();
    const household = await createHousehold("Inviters", userId, client);
    const toEmail = `invited-${Date.now().toString(36)}@example.com`;
    await sendMemberInvite(
      { toEmail, memberName: "Rosa", householdName: household.name, inviteCode: household.invite_code },
      client,
    );
    await expect
      .poll(async () =>
        (await readOutbox(backendUrl)).some(
          (mail) => mail.to === toEmail && mail.text.includes(household.invite_code),
        ),
      )
      .toBe(true);
  });

  it("refuses an invitation for a household the caller does not belong to", async () => {
    const { client } = await signedIn();
    vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(
      sendMemberInvite(
        { toEmail: "x@example.com", memberName: "X", householdName: "Not mine", inviteCode: "ZZZZZ9" },
        client,
      ),
    ).rejects.toThrow("Edge Function returned a non-2xx status code");
  });

  it.each([
    ["no answer", "Failed to send a request to the Edge Function"],
    ["a failing answer", "Edge Function returned a non-2xx status code"],
  ])("a welcome function with %s only warns; the household is returned", async (kind, message) => {
    const failingFunctions: typeof fetch = (input, init) => {
      const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
      if (url.includes("/functions/v1/")) {
        if (kind === "no answer") return Promise.reject(new TypeError("fetch failed"));
        return Promise.resolve(new Response('{"error":"down"}', { status: 500 }));
      }
      return fetch(input, init);
    };
    const { client, userId } = await signedIn(failingFunctions);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const household = await createHousehold("Quiet", userId, client);
    expect(household.name).toBe("Quiet");
    await vi.waitFor(() => expect(warn).toHaveBeenCalledWith("Welcome email skipped:", message));
    expect(await lookupHousehold(userId, client)).toMatchObject({ id: household.id });
  });
});

describe("the household's document", () => {
  it("pulls none at first, then what was pushed; members see each other's pushes live", async () => {
    const a = await signedIn();
    const household = await createHousehold("Live", a.userId, a.client);
    const b = await signedIn();
    await joinHousehold(household.invite_code, b.userId, b.client);
    expect(await pullState(household.id, a.client)).toEqual({ kind: "none" });

    const received: unknown[] = [];
    const stop = subscribeHouseholdState(household.id, (state) => received.push(state), () => {}, b.client);
    // The first push may race the channel's join; push until one arrives.
    await vi.waitFor(
      async () => {
        expect(await pushState(household.id, { members: [{ id: "m1", name: "Ana" }] }, a.userId, a.client)).toBe(
          true,
        );
        expect(received.length).toBeGreaterThan(0);
      },
      { timeout: 10_000, interval: 500 },
    );
    expect(received.at(-1)).toEqual({ members: [{ id: "m1", name: "Ana" }] });
    expect(await pullState(household.id, b.client)).toEqual({
      kind: "found",
      state: { members: [{ id: "m1", name: "Ana" }] },
      revision: expect.any(String),
    });
    stop();
  });

  it("stores a document only over the version it was made from, and tells a late writer so", async () => {
    const a = await signedIn();
    const household = await createHousehold("Versions", a.userId, a.client);
    const b = await signedIn();
    await joinHousehold(household.invite_code, b.userId, b.client);
    const first = await storeState(household.id, { n: 1 }, null, a.client);
    expect(first).toEqual({ kind: "stored", revision: expect.any(String) });
    // A second first document is refused: one is stored now.
    expect(await storeState(household.id, { n: 99 }, null, b.client)).toEqual({ kind: "conflict" });
    const pulled = await pullState(household.id, b.client);
    expect(pulled).toEqual({ kind: "found", state: { n: 1 }, revision: (first as { revision: string }).revision });
    const second = await storeState(household.id, { n: 2 }, (pulled as { revision: string }).revision, b.client);
    expect(second.kind).toBe("stored");
    // A writes over the version it knew, which is no longer the stored one.
    expect(await storeState(household.id, { n: 3 }, (first as { revision: string }).revision, a.client)).toEqual({
      kind: "conflict",
    });
    expect(await pullState(household.id, a.client)).toMatchObject({ kind: "found", state: { n: 2 } });
    // Told the version it holds, a pull brings the document only once another version is stored.
    const secondRevision = (second as { revision: string }).revision;
    expect(await pullState(household.id, a.client, secondRevision)).toEqual({ kind: "unchanged", revision: secondRevision });
    expect(await pullState(household.id, a.client, (first as { revision: string }).revision)).toEqual({
      kind: "found",
      state: { n: 2 },
      revision: secondRevision,
    });
    // A whole-document write of an older page moves the version too.
    expect(await pushState(household.id, { n: 4 }, a.userId, a.client)).toBe(true);
    expect(await storeState(household.id, { n: 5 }, (second as { revision: string }).revision, b.client)).toEqual({
      kind: "conflict",
    });
    expect(await pullState(household.id, b.client, secondRevision)).toMatchObject({ kind: "found", state: { n: 4 } });
  });

  it("a third user outside the household cannot read or write its document", async () => {
    const a = await signedIn();
    const household = await createHousehold("Private", a.userId, a.client);
    await pushState(household.id, { secret: true }, a.userId, a.client);
    const outsider = await signedIn();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(await pullState(household.id, outsider.client)).toEqual({ kind: "none" });
    expect(await pushState(household.id, { taken: true }, outsider.userId, outsider.client)).toBe(false);
    expect(warn).toHaveBeenCalledWith("pushState failed", expect.anything());
    expect((await storeState(household.id, { taken: true }, null, outsider.client)).kind).not.toBe("stored");
    expect(await pullState(household.id, a.client)).toMatchObject({ kind: "found", state: { secret: true } });
  });

  it("sends the push of a closing page with a keepalive request the data API accepts", async () => {
    const a = await signedIn();
    const household = await createHousehold("Closing", a.userId, a.client);
    const backend = createSyncBackend(a.client, settings);
    // The backend learns the access token from the client's first auth report, a moment after it is made.
    await vi.waitFor(
      async () => {
        backend.storeStateOnExit(household.id, { closing: "yes" }, null);
        expect(await pullState(household.id, a.client)).toMatchObject({ kind: "found", state: { closing: "yes" } });
      },
      { timeout: 5000, interval: 200 },
    );
  });
});

describe("managing a household", () => {
  it("shows the code the database chose; a 101-character name is refused with the backend's text", async () => {
    const { client, userId } = await signedIn();
    const household = await createHousehold("n".repeat(100), userId, client);
    expect(household.invite_code).toMatch(/^[A-HJ-NP-Z2-9]{6}$/);
    expect(household.created_by).toBe(userId);
    vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(createHousehold("n".repeat(101), userId, client)).rejects.toThrow(
      /^Insert households failed: .*households_name_length.*\(code 23514\)\. If the message/,
    );
  });

  it("lets the creator list and remove members and renew the code; the removed member needs the new code", async () => {
    const owner = await signedIn();
    const household = await createHousehold("Managed", owner.userId, owner.client);
    const member = await signedIn();
    await joinHousehold(household.invite_code, member.userId, member.client);
    expect((await listMembers(household.id, owner.client)).map((m) => m.email)).toEqual([owner.email, member.email]);

    vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(renewInviteCode(household.id, member.client)).rejects.toThrow(
      /^Could not make a new code: Only the household's creator can make a new invite code\./,
    );
    await removeMember(household.id, member.userId, owner.client);
    expect(await lookupHousehold(member.userId, member.client)).toBeNull();
    const renewed = await renewInviteCode(household.id, owner.client);
    expect(renewed.id).toBe(household.id);
    expect(renewed.invite_code).not.toBe(household.invite_code);
    await expect(joinHousehold(household.invite_code, member.userId, member.client)).rejects.toThrow(
      "No household found with that code.",
    );
    expect(await joinHousehold(renewed.invite_code, member.userId, member.client)).toMatchObject({ id: household.id });
  });

  it("deletes the household only for its creator", async () => {
    const owner = await signedIn();
    const household = await createHousehold("Short-lived", owner.userId, owner.client);
    const member = await signedIn();
    await joinHousehold(household.invite_code, member.userId, member.client);
    vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(deleteHousehold(household.id, member.client)).rejects.toThrow("Only the household's creator can delete it.");
    await deleteHousehold(household.id, owner.client);
    expect(await lookupHousehold(owner.userId, owner.client)).toBeNull();
    expect(await lookupHousehold(member.userId, member.client)).toBeNull();
  });

  it("lists earlier documents newest first and restores one that the other member receives", async () => {
    const a = await signedIn();
    const household = await createHousehold("Undo", a.userId, a.client);
    const b = await signedIn();
    await joinHousehold(household.invite_code, b.userId, b.client);
    await pushState(household.id, { note: "right" }, a.userId, a.client);
    await pushState(household.id, { note: "wrong" }, b.userId, b.client);
    const entries = await listHistory(household.id, a.client);
    expect(entries.map((e) => e.author_email)).toEqual([b.email, a.email]);
    const received: unknown[] = [];
    const stop = subscribeHouseholdState(household.id, (state) => received.push(state), () => {}, b.client);
    const earlier = await loadHistoryDocument(entries[1].id, a.client);
    expect(earlier).toEqual({ note: "right" });
    await vi.waitFor(
      async () => {
        expect(await pushState(household.id, earlier, a.userId, a.client)).toBe(true);
        expect(received).toContainEqual({ note: "right" });
      },
      { timeout: 10_000, interval: 500 },
    );
    expect(await pullState(household.id, b.client)).toMatchObject({ kind: "found", state: { note: "right" } });
    const outsider = await signedIn();
    expect(await listHistory(household.id, outsider.client)).toEqual([]);
    stop();
  });
});
