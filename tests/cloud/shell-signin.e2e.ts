// The desktop window takes a session up from a kinnest://app/ address handed to the shell, the way a
// sign-in link opened on the desktop reaches it. The shell binary must be built for the test backend
// (scripts/test builds it for the default port; elsewhere set KINNEST_SHELL_BINARY).
import { describe, expect, inject, it } from "vitest";
import { lookupHousehold } from "../../app/cloud/households";
import { pullState } from "../../app/cloud/householdState";
import { desktopForFile, DrivenShell, returningAddress, signInFromNode, waitFor } from "../shell/harness";

const backend = { url: inject("backendUrl"), anonKey: inject("anonKey") };
const { desktop, windows } = desktopForFile();

describe("the desktop window", () => {
  it("started with a kinnest://app/ address carrying a session, is signed in", async () => {
    const email = `desktop-${Date.now().toString(36)}@example.com`;
    const address = await returningAddress(backend, email);
    const shell = new DrivenShell(desktop);
    windows.current = shell;
    await shell.start([address]);
    await shell.waitForPage();
    const text = await waitFor(
      "the setup card",
      async () => {
        const body = await shell.execute<string>("return document.body.innerText;");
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
    windows.current = window;
    await window.start([await returningAddress(backend, email)]);
    await window.waitForPage();
    await window.press("//form//button[@type='submit' and normalize-space(.)='Create household']");
    await waitFor("the frame", async () =>
      (await window.bodyText()).includes("Live across all family devices") ? true : undefined,
    );
    await window.press("//*[@data-frame='sidebar']//button[@data-section='family']");
    // From here on the backend cannot be reached: the change below stays on this device.
    await window.execute("window.fetch = () => Promise.reject(new TypeError('Failed to fetch')); return 1;");
    await window.press("//main//button[contains(normalize-space(.), 'member')]");
    const name = await window.find("//*[@role='dialog']//input");
    await window.command("POST", `/element/${name}/value`, { text: "Desk Dana" });
    await window.press("//*[@role='dialog']//button[normalize-space(.)='Save']");
    await waitFor("the change saved locally", async () =>
      (await window.execute<string>("return localStorage.getItem('kinnest.v1') || '';")).includes("Desk Dana")
        ? true
        : undefined,
    );
    expect(await window.close()).toBe(0);
    await window.stop();

    const elsewhere = await signInFromNode(backend, email);
    const household = await lookupHousehold(elsewhere.userId, elsewhere.client);
    expect(household).not.toBeNull();
    const stored = async () => JSON.stringify(await pullState(household!.id, elsewhere.client));
    expect(await stored()).not.toContain("Desk Dana");

    const again = new DrivenShell(desktop);
    windows.current = again;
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
