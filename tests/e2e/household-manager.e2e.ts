// "Manage household" on two devices of one family: a member restores an earlier version and the
// other device takes it; the creator removes that member and makes a new invite code.
import type { Page } from "playwright-core";
import { describe, expect, inject, it } from "vitest";
import { openPage, screenshot, useBrowser, type Viewport } from "./browser";
import { signInWithHousehold, uniqueEmail } from "./session";

useBrowser();

const wide: Viewport = { width: 1280, height: 800 };
const backendUrl = inject("backendUrl");
const anonKey = inject("anonKey");

const sidebar = (page: Page) => page.locator("[data-frame=sidebar]");

async function openMembers(page: Page): Promise<void> {
  await sidebar(page).getByRole("button", { name: "Members" }).click();
  await page.locator("main [data-section=family]").waitFor();
}

async function addMember(page: Page, name: string): Promise<void> {
  await openMembers(page);
  await page.locator("main").getByRole("button", { name: /Add (the first )?member/ }).first().click();
  const dialog = page.getByRole("dialog");
  await dialog.getByRole("textbox").first().fill(name);
  await dialog.getByRole("button", { name: "Save" }).click();
  await dialog.waitFor({ state: "detached" });
}

async function memberNames(page: Page): Promise<string> {
  return (await page.locator("main [data-section=family]").textContent()) ?? "";
}

interface Session {
  access_token: string;
  user: { id: string };
}

async function sessionOf(page: Page): Promise<Session> {
  return page.evaluate(() => {
    const key = Object.keys(localStorage).find((k) => k.startsWith("sb-") && k.endsWith("-auth-token"));
    return JSON.parse(localStorage.getItem(key ?? "") ?? "null");
  });
}

/** The household's stored document and who wrote it last, as the data API gives it to `page`'s user. */
interface StoredRow {
  updated_by: string;
  updated_at: string;
  state: unknown;
}

async function stored(page: Page, householdId: string): Promise<StoredRow | undefined> {
  const session = await sessionOf(page);
  const res = await fetch(
    `${backendUrl}/rest/v1/household_state?select=updated_by,updated_at,state&household_id=eq.${householdId}`,
    { headers: { apikey: anonKey, authorization: `Bearer ${session.access_token}` } },
  );
  return ((await res.json()) as StoredRow[])[0];
}

/**
 * Waits until the document holding `text` is stored, the other device has pushed it back, and that
 * push-back is older than the 1000 ms echo window in which the other device drops what arrives:
 * then the next change reaches it (last writer wins).
 */
async function settled(writer: Page, other: Page, householdId: string, text: string): Promise<void> {
  const otherId = (await sessionOf(other)).user.id;
  await expect
    .poll(async () => {
      const row = await stored(writer, householdId);
      return (
        row !== undefined &&
        row.updated_by === otherId &&
        JSON.stringify(row.state).includes(text) &&
        Date.now() - Date.parse(row.updated_at) > 1500
      );
    }, { timeout: 10_000 })
    .toBe(true);
}

describe("managing a household from the panel", () => {
  it("restores an earlier version on one device and the other takes it; the creator removes a member and renews the code", async () => {
    const a = await openPage(wide);
    const { household } = await signInWithHousehold(a, { householdName: "The Tavrenne family" });
    const b = await openPage(wide);
    const emailB = uniqueEmail("member");
    await signInWithHousehold(b, { email: emailB, join: household!.invite_code });
    const id = household!.id;
    await settled(a, b, id, "members");

    await addMember(a, "Rosa");
    await openMembers(b);
    await b.locator("main").getByText("Rosa", { exact: true }).first().waitFor();
    await settled(a, b, id, "Rosa");
    await addMember(a, "Mistake");
    await b.locator("main").getByText("Mistake", { exact: true }).first().waitFor();
    await settled(a, b, id, "Mistake");

    // B, not the creator, sees only the versions.
    await sidebar(b).getByRole("button", { name: "Manage household" }).click();
    const dialogB = b.getByRole("dialog", { name: "Manage household" });
    const versions = dialogB.getByRole("region", { name: "Earlier versions" }).getByRole("listitem");
    await versions.first().getByText("Current").waitFor();
    expect(await dialogB.getByRole("region", { name: "Members" }).count()).toBe(0);
    expect(await dialogB.getByRole("button", { name: "Delete household" }).count()).toBe(0);
    expect(await versions.first().textContent()).toContain("Chrome on Linux");
    await screenshot(b, "household-manager-versions");
    await versions.nth(1).getByRole("button", { name: "Restore" }).click();
    await versions.nth(1).getByText("Restore this version? It replaces the current one on every device.").waitFor();
    await versions.nth(1).getByRole("button", { name: "Yes, restore" }).click();
    await dialogB.waitFor({ state: "detached" });

    // Both devices end up with the version before "Mistake".
    for (const page of [b, a]) {
      await expect.poll(() => memberNames(page), { timeout: 10_000 }).not.toContain("Mistake");
      expect(await memberNames(page)).toContain("Rosa");
    }

    // A, the creator, removes B and makes a new invite code.
    await sidebar(a).getByRole("button", { name: "Manage household" }).click();
    const dialogA = a.getByRole("dialog", { name: "Manage household" });
    const members = dialogA.getByRole("region", { name: "Members" });
    const rowB = members.getByRole("listitem").filter({ hasText: emailB });
    await rowB.waitFor();
    await screenshot(a, "household-manager-creator");
    await rowB.getByRole("button", { name: "Remove" }).click();
    await rowB.getByRole("button", { name: "Yes, remove" }).click();
    await rowB.waitFor({ state: "detached" });
    expect(await members.getByRole("listitem").count()).toBe(1);

    const code = dialogA.getByRole("region", { name: "Invite code" });
    await code.getByRole("button", { name: "New code" }).click();
    await code.getByRole("button", { name: "Yes, make a new code" }).click();
    await expect.poll(async () => (await code.textContent()) ?? "").not.toContain(household!.invite_code);
    const renewed = /([A-HJ-NP-Z2-9]{6})/.exec((await code.locator("span").first().textContent()) ?? "")?.[1];
    expect(renewed).toBeTruthy();
    await dialogA.getByRole("button", { name: "Close" }).click();
    await sidebar(a).getByRole("button", { name: "Show invite code" }).click();
    await sidebar(a).getByText(renewed!, { exact: true }).waitFor();
  });

  it("lets the creator delete the household, which returns the page to the setup card", async () => {
    const a = await openPage(wide);
    await signInWithHousehold(a, { householdName: "Short-lived" });
    await sidebar(a).getByRole("button", { name: "Manage household" }).click();
    const dialog = a.getByRole("dialog", { name: "Manage household" });
    await dialog.getByRole("button", { name: "Delete household" }).click();
    await dialog.getByText(/^Delete this household for everyone\?/).waitFor();
    await screenshot(a, "household-manager-delete");
    await dialog.getByRole("button", { name: "Yes, delete" }).click();
    await a.getByText("Signed in as").waitFor();
    await a.reload();
    await a.getByText("Signed in as").waitFor();
  });
});
