// The desktop window takes a session up from a kinnest://app/ address handed to the shell, the way a
// sign-in link opened on the desktop reaches it. The shell binary must be built for the test backend
// (scripts/test builds it for the default port; elsewhere set KINNEST_SHELL_BINARY).
import { existsSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import WebSocket from "ws";
import { sendSignInLink, signInRedirect } from "../../app/cloud/auth";
import { createBackendClient } from "../../app/cloud/client";
import { latestSignInMail } from "../e2e/stack";
import { Desktop, DrivenShell, shellBinary, waitFor } from "../shell/harness";

const backendUrl = inject("backendUrl");
const anonKey = inject("anonKey");
const desktop = new Desktop();
let shell: DrivenShell | undefined;

beforeAll(async () => {
  if (!existsSync(shellBinary)) throw new Error(`no shell test build at ${shellBinary}`);
  await desktop.start();
});

afterAll(async () => {
  await shell?.stop();
  await desktop.stop();
});

/** Where the household server sends the browser that opens the link: the app's address with the session. */
async function returningAddress(email: string): Promise<string> {
  const client = createBackendClient({ url: backendUrl, anonKey }, { webSocket: WebSocket });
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
});
