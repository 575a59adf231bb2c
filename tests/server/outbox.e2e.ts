// The outbox holds sign-in links and codes: only the OS user who runs the server reads it, and it
// stays within its size bound without losing a code someone is about to type.
import { execFile } from "node:child_process";
import { chmod, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { latestSignInMail, outboxToken, readOutbox, startHouseholdStack, type HouseholdStack } from "../e2e/stack";
import { createHousehold, freePort, newClient, signInWithCode, uniqueEmail, type HouseholdRow, type SignedIn } from "./support";

const run = promisify(execFile);
const MAX_BYTES = 16 * 1024;

let stack: HouseholdStack;
let ada: SignedIn;
let home: HouseholdRow;

beforeAll(async () => {
  stack = await startHouseholdStack({
    port: await freePort(),
    serverArgs: ["--outbox-max-bytes", String(MAX_BYTES), "--invites-per-day", "1000"],
  });
  ada = await signInWithCode(stack.url, stack.anonKey, "ada");
  home = await createHousehold(ada, "Bounded");
}, 60_000);

afterAll(async () => {
  await stack?.stop();
});

describe("who reads the outbox", () => {
  it("answers the server's own user, with the token from its file", async () => {
    const email = uniqueEmail("owner");
    expect((await newClient(stack.url, stack.anonKey).auth.signInWithOtp({ email })).error).toBeNull();
    const { code } = await latestSignInMail(stack.url, email);
    expect(code).toMatch(/^\d{6}$/);
  });

  it.each([
    ["no token", {}],
    ["a wrong token", { authorization: "Bearer not-the-token-not-the-token-not-the-token" }],
  ])("refuses a reader with %s", async (_what, headers) => {
    const res = await fetch(`${stack.url}/_outbox`, { headers });
    expect(res.status).toBe(403);
    expect(await res.text()).not.toContain("@");
  });

  it("refuses a web page, even one that has the token", async () => {
    const res = await fetch(`${stack.url}/_outbox`, {
      headers: { authorization: `Bearer ${await outboxToken(stack.url)}`, origin: "http://127.0.0.1:5173" },
    });
    expect(res.status).toBe(403);
  });

  it("refuses another user of this computer", async (context) => {
    if (process.getuid?.() !== 0) {
      context.skip(); // switching to another OS user needs root; run the suite as root to try it
      return;
    }
    // A reader running as `nobody`: it tries the token file, then asks without it.
    const dir = await mkdtemp(join(tmpdir(), "kinnest-other-user-"));
    try {
      await chmod(dir, 0o755);
      const script = join(dir, "reader.mjs");
      await writeFile(
        script,
        `import { readFileSync } from "node:fs";
let token = "";
let tokenRead = "read";
try { token = readFileSync(process.argv[2], "utf8").trim(); } catch (e) { tokenRead = e.code; }
const res = await fetch(process.argv[3] + "/_outbox", { headers: token ? { authorization: "Bearer " + token } : {} });
console.log(JSON.stringify({ tokenRead, status: res.status, body: await res.text() }));
`,
      );
      await chmod(script, 0o644);
      const { stdout } = await run("runuser", ["-u", "nobody", "--", process.execPath, script, stack.outboxTokenFile, stack.url]);
      const seen = JSON.parse(stdout);
      expect(seen.tokenRead).toBe("EACCES");
      expect(seen.status).toBe(403);
      expect(seen.body).not.toContain("@");
    } finally {
      await rm(dir, { recursive: true, force: true });
    }
  });
});

describe("the outbox's size bound", () => {
  it("keeps a pending sign-in code while invitations pour in", async () => {
    const email = uniqueEmail("pending");
    const client = newClient(stack.url, stack.anonKey);
    expect((await client.auth.signInWithOtp({ email })).error).toBeNull();
    for (let i = 0; i < 80; i++) {
      const { error } = await ada.client.functions.invoke("send-member-invite", {
        body: { toEmail: `kid${i}@example.com`, memberName: `Kid ${i}`, householdName: "Bounded", inviteCode: home.invite_code },
      });
      expect(error).toBeNull();
    }
    const kept = await readOutbox(stack.url);
    expect(JSON.stringify(kept).length).toBeLessThan(MAX_BYTES * 2);
    expect(kept.filter((m) => m.kind === "member-invite").length).toBeLessThan(80);
    const { code } = await latestSignInMail(stack.url, email);
    const { data, error } = await client.auth.verifyOtp({ email, token: code, type: "email" });
    expect(error).toBeNull();
    expect(data.user?.email).toBe(email);
  });
});
