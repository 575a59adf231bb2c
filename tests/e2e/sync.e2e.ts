// No edit lost: two browser contexts as two devices of one household, against a household stack of
// this file's own (so that its server can be stopped and started), with the page built for it.
import { execFileSync } from "node:child_process";
import { resolve } from "node:path";
import type { BrowserContext, Page, WebSocketRoute } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { appUrl, openPage, screenshot, startBrowser, stopBrowser, type Viewport } from "./browser";
import {
  signInWithHousehold,
  waitForFrame,
  addMember,
  openMembers,
} from "./session";
import { freePort, startHouseholdStack, type HouseholdStack } from "./stack";

const repo = resolve(import.meta.dirname, "../..");
const wide: Viewport = { width: 1280, height: 800 };
let stack: HouseholdStack;

beforeAll(async () => {
  stack = await startHouseholdStack({ port: await freePort() });
  const webDir = resolve(repo, `build/e2e-web-sync-${process.env.KINNEST_TEST_BACKEND_PORT ?? "54321"}`);
  execFileSync("npx", ["vite", "build", "--logLevel", "warn"], {
    cwd: repo,
    stdio: "inherit",
    env: { ...process.env, KINNEST_WEB_OUT: webDir, KINNEST_BACKEND_URL: stack.url },
  });
  await startBrowser(webDir);
}, 180_000);

afterAll(async () => {
  await stopBrowser();
  await stack?.stop();
});

const sidebar = (page: Page) => page.locator("[data-frame=sidebar]");
const badge = (page: Page) => sidebar(page).locator("[data-sync-health]");



/** The member names the page's members screen shows. */
async function memberNames(page: Page): Promise<string[]> {
  return (await page.locator("main [data-section=family] li p.font-semibold").allTextContents()).map((t) => t.trim()).sort();
}

/** The household's stored document, read with the page's own session. */
async function storedDocument(page: Page, householdId: string): Promise<Record<string, unknown>> {
  return page.evaluate(
    async ({ url, key, id }) => {
      const sessionKey = Object.keys(localStorage).find((k) => k.startsWith("sb-") && k.endsWith("-auth-token"));
      const token = JSON.parse(localStorage.getItem(sessionKey ?? "") ?? "{}").access_token as string;
      const res = await fetch(`${url}/rest/v1/household_state?select=state&household_id=eq.${id}`, {
        headers: { apikey: key, Authorization: `Bearer ${token}` },
      });
      const rows = (await res.json()) as Array<{ state: Record<string, unknown> }>;
      return rows[0]?.state ?? {};
    },
    { url: stack.url, key: stack.anonKey, id: householdId },
  );
}

async function storedMemberNames(page: Page, householdId: string): Promise<string[]> {
  const members = (await storedDocument(page, householdId)).members;
  return Array.isArray(members) ? members.map((m) => String((m as { name: unknown }).name)).sort() : [];
}

/** Two devices of one new household, both on the members screen. */
async function pair() {
  const a = await openPage(wide);
  const { household } = await signInWithHousehold(a, { backendUrl: stack.url });
  const b = await openPage(wide);
  await signInWithHousehold(b, { join: household!.invite_code, backendUrl: stack.url });
  await openMembers(a);
  await openMembers(b);
  return { a, b, householdId: household!.id };
}

const randomPause = () => 100 + Math.floor(Math.random() * 200);

describe("two devices editing at once", () => {
  it("keeps every edit of twenty rounds of edits 100-300 ms apart, on both devices and in the stored document", async () => {
    const { a, b, householdId } = await pair();
    const expected: string[] = [];
    for (let round = 1; round <= 20; round++) {
      const [first, second] = round % 2 ? [a, b] : [b, a];
      await addMember(first, `${first === a ? "Ada" : "Bo"} ${round}`);
      await first.waitForTimeout(randomPause());
      await addMember(second, `${second === a ? "Ada" : "Bo"} ${round}`);
      expected.push(`Ada ${round}`, `Bo ${round}`);
    }
    expected.sort();
    await expect.poll(() => memberNames(a), { timeout: 15_000 }).toEqual(expected);
    await expect.poll(() => memberNames(b), { timeout: 15_000 }).toEqual(expected);
    await expect.poll(() => storedMemberNames(a, householdId), { timeout: 15_000 }).toEqual(expected);
    await expect.poll(() => badge(a).textContent()).toBe("Synced");
    await expect.poll(() => badge(b).textContent()).toBe("Synced");
  });
});

describe("the household server stops", () => {
  it("says Not synced while it is down, keeps the edit, and merges it with another device's once it is back", async () => {
    const { a, b, householdId } = await pair();
    await addMember(a, "Before Bea");
    await expect.poll(() => memberNames(b)).toEqual(["Before Bea"]);
    await stack.stopServer();
    try {
      await addMember(a, "Down Dora");
      await expect.poll(() => badge(a).textContent(), { timeout: 10_000 }).toBe("Not synced");
      expect(await badge(a).getAttribute("title")).toMatch(/^The household server cannot be reached\./);
      await sidebar(a).getByText("Not synced · The household server cannot be reached").waitFor();
      await screenshot(a, "sync-not-synced");
    } finally {
      await stack.startServer();
    }
    // Another device edits as soon as the server is back, before this device's retry comes.
    await addMember(b, "Back Bruno");
    const expected = ["Back Bruno", "Before Bea", "Down Dora"];
    await expect.poll(() => memberNames(a), { timeout: 40_000 }).toEqual(expected);
    await expect.poll(() => memberNames(b), { timeout: 40_000 }).toEqual(expected);
    await expect.poll(() => storedMemberNames(b, householdId), { timeout: 20_000 }).toEqual(expected);
    await expect.poll(() => badge(a).textContent(), { timeout: 20_000 }).toBe("Synced");
  });
});

describe("the realtime socket goes down", () => {
  /** Lets the page's realtime sockets through until `down` is called; then closes them for `ms`. */
  async function cuttableSockets(context: BrowserContext) {
    const open = new Set<WebSocketRoute>();
    let refuseUntil = 0;
    await context.routeWebSocket(/\/realtime\/v1\/websocket/, (ws) => {
      if (Date.now() < refuseUntil) {
        void ws.close();
        return;
      }
      ws.connectToServer();
      open.add(ws);
    });
    return {
      down(ms: number) {
        refuseUntil = Date.now() + ms;
        for (const ws of open) void ws.close();
        open.clear();
      },
    };
  }

  it("pulls after reconnecting: a change sent while it was down and a local edit both survive", async () => {
    const page = await openPage(wide, { path: null });
    const sockets = await cuttableSockets(page.context());
    await page.goto(appUrl());
    await page.waitForSelector("#root > *");
    const { household } = await signInWithHousehold(page, { backendUrl: stack.url });
    const b = await openPage(wide);
    await signInWithHousehold(b, { join: household!.invite_code, backendUrl: stack.url });
    await openMembers(page);
    await openMembers(b);
    await addMember(b, "Early Eve");
    await expect.poll(() => memberNames(page)).toEqual(["Early Eve"]);

    sockets.down(5000);
    await expect.poll(() => badge(page).textContent(), { timeout: 10_000 }).toBe("Not synced");
    await addMember(b, "Quiet Quinn");
    await expect.poll(() => storedMemberNames(b, household!.id)).toEqual(["Early Eve", "Quiet Quinn"]);
    await addMember(page, "Local Lou");
    const expected = ["Early Eve", "Local Lou", "Quiet Quinn"];
    await expect.poll(() => memberNames(page), { timeout: 30_000 }).toEqual(expected);
    await expect.poll(() => memberNames(b), { timeout: 30_000 }).toEqual(expected);
    await expect.poll(() => storedMemberNames(b, household!.id), { timeout: 30_000 }).toEqual(expected);
    await expect.poll(() => badge(page).textContent(), { timeout: 30_000 }).toBe("Synced");
  });
});

describe("a damaged document from another member", () => {
  it("keeps the members when another member writes them as a text, and repairs the stored document", async () => {
    const { a, b, householdId } = await pair();
    await addMember(a, "Kept Kim");
    await addMember(a, "Kept Kai");
    await expect.poll(() => memberNames(b)).toEqual(["Kept Kai", "Kept Kim"]);
    // An older or broken client on B writes the whole document with members as a text.
    const written = await b.evaluate(
      async ({ url, key, id }) => {
        const sessionKey = Object.keys(localStorage).find((k) => k.startsWith("sb-") && k.endsWith("-auth-token"));
        const session = JSON.parse(localStorage.getItem(sessionKey ?? "") ?? "{}");
        const doc = JSON.parse(localStorage.getItem("kinnest.v1") ?? "{}");
        const res = await fetch(`${url}/rest/v1/household_state?on_conflict=household_id`, {
          method: "POST",
          headers: {
            apikey: key,
            Authorization: `Bearer ${session.access_token}`,
            "Content-Type": "application/json",
            Prefer: "resolution=merge-duplicates",
          },
          body: JSON.stringify({
            household_id: id,
            updated_by: session.user.id,
            state: { ...doc, members: "Kept Kim, Kept Kai" },
          }),
        });
        return res.status;
      },
      { url: stack.url, key: stack.anonKey, id: householdId },
    );
    expect(written).toBeLessThan(300);
    await expect.poll(() => storedMemberNames(a, householdId), { timeout: 10_000 }).toEqual(["Kept Kai", "Kept Kim"]);
    expect(await memberNames(a)).toEqual(["Kept Kai", "Kept Kim"]);
    await expect.poll(() => memberNames(b), { timeout: 10_000 }).toEqual(["Kept Kai", "Kept Kim"]);
  });
});

describe("a start without network", () => {
  it("shows the family at once with the badge Offline, never the set-up card, and syncs once the network is back", async () => {
    const { a, b, householdId } = await pair();
    await addMember(a, "Home Hana");
    await expect.poll(() => storedMemberNames(b, householdId)).toEqual(["Home Hana"]);
    const context = a.context();
    await a.close();
    // The page's own files still come (a desktop window serves them from memory); the network is gone.
    const origin = new URL(b.url()).origin;
    await context.route(`${origin}/**`, async (route) => {
      const answer = await fetch(route.request().url());
      await route.fulfill({
        status: answer.status,
        headers: Object.fromEntries(answer.headers),
        body: Buffer.from(await answer.arrayBuffer()),
      });
    });
    // Files fulfilled by the test count as a public page to chromium, which then asks before the
    // page may reach the server on loopback: granted, as the desktop window needs no such leave.
    await context.grantPermissions(["local-network-access"], { origin });
    await context.setOffline(true);
    const page = await context.newPage();
    await page.addInitScript(() => {
      new MutationObserver(() => {
        if (document.body?.innerText.includes("Signed in as")) (window as { setupCardSeen?: boolean }).setupCardSeen = true;
      }).observe(document, { childList: true, subtree: true, characterData: true });
    });
    await page.goto(new URL("/", b.url()).href);
    await waitForFrame(page);
    await openMembers(page);
    expect(await memberNames(page)).toEqual(["Home Hana"]);
    await expect.poll(() => badge(page).textContent()).toBe("Offline");
    expect(await badge(page).getAttribute("title")).toMatch(/^No network\./);
    await screenshot(page, "sync-offline-start");
    // Edited offline, while the other device edits too.
    await addMember(page, "Offline Olli");
    await addMember(b, "Online Ona");
    await context.setOffline(false);
    const expected = ["Home Hana", "Offline Olli", "Online Ona"];
    await expect.poll(() => memberNames(page), { timeout: 30_000 }).toEqual(expected);
    await expect.poll(() => memberNames(b), { timeout: 30_000 }).toEqual(expected);
    await expect.poll(() => badge(page).textContent(), { timeout: 30_000 }).toBe("Synced");
    expect(await page.evaluate(() => (window as { setupCardSeen?: boolean }).setupCardSeen ?? false)).toBe(false);
  });
});
