// The desktop window and the household cloud: closing the window right after a change still stores
// it, and a second start hands its address to the running window instead of opening another.
import { execFileSync } from "node:child_process";
import { readdirSync } from "node:fs";
import { join } from "node:path";
import { DatabaseSync } from "node:sqlite";
import { describe, expect, inject, it } from "vitest";
import { lookupHousehold } from "../../app/cloud/households";
import { pullState } from "../../app/cloud/householdState";
import { desktopForFile, DrivenShell, returningAddress, signInFromNode, sleep, waitFor } from "../shell/harness";

const backend = { url: inject("backendUrl"), anonKey: inject("anonKey") };
const { desktop, windows } = desktopForFile();

/** Asks the window manager to close the window, as its title bar's close button does. */
function closeLikeTheUser(): void {
  execFileSync("wmctrl", ["-i", "-c", desktop.windowId()], { env: desktop.env });
}

/** The family document as the window's local store holds it on disk (WebKit's SQLite file, UTF-16 text). */
function documentOnDisk(): string {
  const files = readdirSync(join(desktop.env.XDG_DATA_HOME!, "kinnest"), { recursive: true, encoding: "utf8" })
    .filter((file) => file.endsWith(".localstorage"))
    .map((file) => join(desktop.env.XDG_DATA_HOME!, "kinnest", file));
  expect(files).toHaveLength(1);
  const db = new DatabaseSync(files[0], { readOnly: true });
  try {
    const row = db.prepare("SELECT value FROM ItemTable WHERE key = ?").get("kinnest.v1") as
      | { value: Uint8Array }
      | undefined;
    return row ? Buffer.from(row.value).toString("utf16le") : "";
  } finally {
    db.close();
  }
}

async function addMember(window: DrivenShell, name: string): Promise<void> {
  await window.press("//*[@data-frame='sidebar']//button[@data-section='family']");
  await window.press("//main//button[contains(normalize-space(.), 'member')]");
  const field = await window.find("//*[@role='dialog']//input");
  await window.command("POST", `/element/${field}/value`, { text: name });
  await window.press("//*[@role='dialog']//button[normalize-space(.)='Save']");
}

async function signedInWithHousehold(email: string): Promise<DrivenShell> {
  const window = new DrivenShell(desktop);
  windows.current = window;
  await window.start([await returningAddress(backend, email)]);
  await window.waitForPage();
  await window.press("//form//button[@type='submit' and normalize-space(.)='Create household']");
  await waitFor("the frame", async () =>
    (await window.bodyText()).includes("Live across all family devices") ? true : undefined,
  );
  return window;
}

describe("closing the desktop window", () => {
  it("100 ms after a change still stores the change, and the process ends with status 0", async () => {
    const email = `desktop-quick-${Date.now().toString(36)}@example.com`;
    const window = await signedInWithHousehold(email);
    await addMember(window, "Quick Quinn");
    await sleep(100);
    closeLikeTheUser();
    expect(await window.exitStatus()).toBe(0);
    await window.stop();

    const elsewhere = await signInFromNode(backend, email);
    const household = await lookupHousehold(elsewhere.userId, elsewhere.client);
    expect(household).not.toBeNull();
    expect(JSON.stringify(await pullState(household!.id, elsewhere.client))).toContain("Quick Quinn");
    elsewhere.client.auth.stopAutoRefresh();
  });

  it("at once after a change has the change in the local store on disk", async () => {
    // The page writes its store once changes pause; the window asks it to write before it goes.
    const window = await signedInWithHousehold(`desktop-instant-${Date.now().toString(36)}@example.com`);
    await addMember(window, "Instant Ida");
    closeLikeTheUser();
    expect(await window.exitStatus()).toBe(0);
    await window.stop();
    expect(documentOnDisk()).toContain("Instant Ida");
  });
});

describe("a second start", () => {
  it("hands its kinnest://app/ address to the running window and ends with status 0", async () => {
    const first = new DrivenShell(desktop);
    windows.current = first;
    await first.start();
    await first.waitForPage();

    const email = `desktop-second-${Date.now().toString(36)}@example.com`;
    const second = desktop.launch([await returningAddress(backend, email)]);
    expect(await second.exit).toBe(0);

    const text = await waitFor(
      "the running window signed in",
      async () => {
        const body = await first.bodyText().catch(() => "");
        return body.includes("Signed in as") && body.includes(email) ? body : undefined;
      },
      20_000,
    );
    expect(text).toContain(email);
    const visible = desktop.xdotool("search", "--onlyvisible", "--name", "Kinnest$").split("\n").filter(Boolean);
    expect(visible).toHaveLength(1);
    desktop.screenshotRoot("shell-second-start.png");
  });
});
