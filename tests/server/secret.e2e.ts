// A household server started as scripts/run starts it has a secret of its own: tokens signed with
// the public development secret, which anyone can make, get nowhere.
import { execFile } from "node:child_process";
import { mkdtemp, readFile, rm, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { promisify } from "node:util";
import WebSocket from "ws";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { DEV_ANON_KEY, DEV_JWT_SECRET, serverBinary, startHouseholdStack, type HouseholdStack } from "../e2e/stack";
import { createHousehold, freePort, newClient, signInWithCode, signToken, type SignedIn } from "./support";

const run = promisify(execFile);
const secretScript = resolve(import.meta.dirname, "../../scripts/lib/household-secret.sh");

let dataDir: string;
let stack: HouseholdStack;
let ada: SignedIn;

beforeAll(async () => {
  dataDir = await mkdtemp(join(tmpdir(), "kinnest-data-"));
  stack = await startHouseholdStack({ port: await freePort(), ownSecretDir: dataDir });
  ada = await signInWithCode(stack.url, stack.anonKey, "ada");
  await createHousehold(ada, "Own secret");
}, 60_000);

afterAll(async () => {
  await stack?.stop();
  await rm(dataDir, { recursive: true, force: true });
});

const forgedServiceRole = () =>
  signToken({ role: "service_role", iss: "supabase-demo", exp: Math.floor(Date.now() / 1000) + 3600 }, DEV_JWT_SECRET);

describe("a server with its own secret", () => {
  it("keeps the secret owner-only, the same from one start to the next", async () => {
    const secret = await stat(join(dataDir, "jwt-secret"));
    expect(secret.mode & 0o777).toBe(0o600);
    expect((await readFile(join(dataDir, "jwt-secret"), "utf8")).trim().length).toBeGreaterThanOrEqual(32);
    expect(stack.anonKey).not.toBe(DEV_ANON_KEY);
    const again = await run("bash", [secretScript, "ensure", dataDir, serverBinary()]);
    expect(again.stdout.trim()).toBe(stack.anonKey);
  });

  it("serves the official client with its own anon key", async () => {
    const { data, error } = await ada.client.from("households").select("name");
    expect(error).toBeNull();
    expect(data).toEqual([{ name: "Own secret" }]);
  });

  it("refuses a service_role token signed with the development secret", async () => {
    const forged = forgedServiceRole();
    for (const apikey of [forged, stack.anonKey]) {
      const res = await fetch(`${stack.url}/rest/v1/households?select=*`, {
        headers: { apikey, authorization: `Bearer ${forged}` },
      });
      expect(res.status).toBe(401);
      expect(await res.text()).not.toContain("Own secret");
    }
    // Nor does the development anon key open anything.
    const { error } = await newClient(stack.url, DEV_ANON_KEY).from("households").select("*");
    expect(error).not.toBeNull();
  });

  it("refuses a realtime join with the forged token", async () => {
    const ws = new WebSocket(`${stack.url.replace("http", "ws")}/realtime/v1/websocket?apikey=${stack.anonKey}&vsn=2.0.0`);
    await new Promise((done, fail) => {
      ws.once("open", done);
      ws.once("error", fail);
    });
    const reply = new Promise<unknown[]>((done) => ws.once("message", (data) => done(JSON.parse(String(data)))));
    ws.send(
      JSON.stringify([
        "1",
        "1",
        "realtime:all",
        "phx_join",
        { access_token: forgedServiceRole(), config: { postgres_changes: [{ event: "*", schema: "public", table: "household_state" }] } },
      ]),
    );
    expect((await reply)[4]).toMatchObject({ status: "error", response: { reason: "Invalid JWT" } });
    ws.close();
  });
});

describe("starting the server", () => {
  async function startWith(args: string[]): Promise<{ code: number | null; stderr: string }> {
    try {
      await run(serverBinary(), ["--listen", `127.0.0.1:${await freePort()}`, ...args], { timeout: 10_000 });
      return { code: 0, stderr: "" };
    } catch (error) {
      const e = error as { code: number | null; stderr: string };
      return { code: e.code, stderr: e.stderr };
    }
  }

  it.each([
    ["no secret", [], "no JWT secret"],
    ["the development secret without saying so", ["--jwt-secret", DEV_JWT_SECRET], "--allow-development-secret"],
  ])("refuses to start with %s", async (_what, args, message) => {
    const { code, stderr } = await startWith(args);
    expect(code).toBe(2);
    expect(stderr).toContain(message);
  });

  it("refuses a secret file that others can read", async () => {
    const dir = await mkdtemp(join(tmpdir(), "kinnest-open-secret-"));
    try {
      await run("bash", ["-c", `head -c 40 /dev/urandom | base64 > "${dir}/s" && chmod 644 "${dir}/s"`]);
      const { code, stderr } = await startWith(["--jwt-secret-file", join(dir, "s")]);
      expect(code).toBe(2);
      expect(stderr).toContain("open to other users");
    } finally {
      await rm(dir, { recursive: true, force: true });
    }
  });
});
