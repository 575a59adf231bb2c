// The desktop window takes a session up from a kinnest://app/ address handed to the shell, the way a
// sign-in link opened on the desktop reaches it. The shell binary must be built for the test backend
// (scripts/test builds it for the default port; elsewhere set KINNEST_SHELL_BINARY).
import { existsSync } from "node:fs";
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from "vitest";
import { sendSignInLink, signInRedirect } from "../../app/cloud/auth";
import type { BackendClient } from "../../app/cloud/client";
import { verifySignInCode } from "../../app/cloud/auth";
import { lookupHousehold } from "../../app/cloud/households";
import { pullState } from "../../app/cloud/householdState";
import { latestSignInMail } from "../e2e/stack";
import { Desktop, DrivenShell, shellBinary, waitFor } from "../shell/harness";
import { nodeBackendClient } from "./nodeClient";

const backendUrl = inject("backendUrl");
const anonKey = inject("anonKey");
const desktop = new Desktop();
let shell: DrivenShell | undefined;

beforeAll(async () => {
  if (!existsSync(shellBinary)) throw new Error(`no shell test build at ${shellBinary}`);
  await desktop.start();
});

afterEach(async () => {
  await shell?.stop();
  shell = undefined;
});

afterAll(async () => {
  await desktop.stop();
});

/** The same person signed in from Node with the code of a fresh sign-in mail. */
async function sameUserElsewhere(email: string): Promise<{ client: BackendClient; userId: string }> {
  const client = nodeBackendClient({ url: backendUrl, anonKey });
  const before = (await latestSignInMail(backendUrl, email)).mail.id;
  await waitFor("a new sign-in mail", async () => {
    try {
      await sendSignInLink(email, client, "http://127.0.0.1:5173");
      return true;
    } catch {
      return undefined; // one mail per second and address
    }
  });
  const { code } = await latestSignInMail(backendUrl, email, { after: before });
  await verifySignInCode(email, code, client);
  const { data } = await client.auth.getUser();
  return { client, userId: data.user!.id };
}

async function bodyText(s: DrivenShell): Promise<string> {
  return s.execute<string>("return document.body.innerText;");
}

async function find(s: DrivenShell, xpath: string): Promise<string> {
  const element = await waitFor(`the element ${xpath}`, async () => {
    try {
      return await s.command<Record<string, string>>("POST", "/element", { using: "xpath", value: xpath });
    } catch {
      return undefined;
    }
  });
  return Object.values(element)[0];
}

async function press(s: DrivenShell, xpath: string): Promise<void> {
  await s.command("POST", `/element/${await find(s, xpath)}/click`, {});
}

/** Where the household server sends the browser that opens the link: the app's address with the session. */
async function returningAddress(email: string): Promise<string> {
  const client = nodeBackendClient({ url: backendUrl, anonKey });
  // The redirect the page names when it runs in the window.
  const redirect = signInRedirect({ origin: "kinnest://app", protocol: "kinnest:" });
  await sendSignInLink(email, client, redirect);
  const { link } = await latestSignInMail(backendUrl, email);
  const answer = await fetch(link, { redirect: "manual" });
  expect(answer.status).toBe(303);
  const location = answer.headers.get("location") ?? "";
  expect(location).toMatch(/^kinnest:\/\/app\/#access_token=/);
  return location;
}

describe("the desktop window", () => {
  it("started with a kinnest://app/ address carrying a session, is signed in", async () => {
    const email = `desktop-${Date.now().toString(36)}@example.com`;
    const address = await returningAddress(email);
    shell = new DrivenShell(desktop);
    await shell.start([address]);
    await shell.waitForPage();
    const text = await waitFor(
      "the setup card",
      async () => {
        const body = await shell!.execute<string>("return document.body.innerText;");
        return body.includes("Signed in as") ? body : undefined;
      },
      20_000,
    );
    expect(text).toContain(email);
    // The session is stored and the address no longer carries it.
    expect(await shell.execute<string>("return location.hash;")).toBe("");
    expect(
      await shell.execute<boolean>(
        "return Object.keys(localStorage).some((k) => /^sb-.*-auth-token$/.test(k));",
      ),
    ).toBe(true);
    desktop.screenshotRoot("cloud-shell-signed-in.png");
  });

  it("pushes a change the closed window never sent when it starts again", async () => {
    const email = `desktop-close-${Date.now().toString(36)}@example.com`;
    const window = new DrivenShell(desktop);
    shell = window;
    await window.start([await returningAddress(email)]);
    await window.waitForPage();
    await press(window, "//form//button[@type='submit' and normalize-space(.)='Create household']");
    await waitFor("the frame", async () =>
      (await bodyText(window)).includes("Live across all family devices") ? true : undefined,
    );
    await press(window, "//*[@data-frame='sidebar']//button[@data-section='family']");
    // From here on the backend cannot be reached: the change below stays on this device.
    await window.execute("window.fetch = () => Promise.reject(new TypeError('Failed to fetch')); return 1;");
    await press(window, "//main//button[contains(normalize-space(.), 'member')]");
    const name = await find(window, "//*[@role='dialog']//input");
    await window.command("POST", `/element/${name}/value`, { text: "Desk Dana" });
    await press(window, "//*[@role='dialog']//button[normalize-space(.)='Save']");
    await waitFor("the change saved locally", async () =>
      (await window.execute<string>("return localStorage.getItem('kinnest.v1') || '';")).includes("Desk Dana")
        ? true
        : undefined,
    );
    expect(await window.close()).toBe(0);
    await window.stop();

    const elsewhere = await sameUserElsewhere(email);
    const household = await lookupHousehold(elsewhere.userId, elsewhere.client);
    expect(household).not.toBeNull();
    const stored = async () => JSON.stringify(await pullState(household!.id, elsewhere.client));
    expect(await stored()).not.toContain("Desk Dana");

    const again = new DrivenShell(desktop);
    shell = again;
    await again.start();
    await again.waitForPage();
    await waitFor(
      "the pushed change",
      async () => ((await stored()).includes("Desk Dana") ? true : undefined),
      15_000,
    );
    elsewhere.client.auth.stopAutoRefresh();
  });
});
