// "Manage household" on two devices of one family: a member restores an earlier version and the
// other device takes it; the creator removes that member and makes a new invite code.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { openPage, screenshot, useBrowser, type Viewport } from "./browser";
import {
  signInWithHousehold,
  uniqueEmail,
  addMember,
  openMembers,
} from "./session";

useBrowser();

const wide: Viewport = { width: 1280, height: 800 };

const sidebar = (page: Page) => page.locator("[data-frame=sidebar]");



async function memberNames(page: Page): Promise<string> {
  return (await page.locator("main [data-section=family]").textContent()) ?? "";
}

describe("managing a household from the panel", () => {
  it("restores an earlier version on one device and the other takes it; the creator removes a member and renews the code", async () => {
    const a = await openPage(wide);
    const { household } = await signInWithHousehold(a, { householdName: "The Tavrenne family" });
    const b = await openPage(wide);
    const emailB = uniqueEmail("member");
    await signInWithHousehold(b, { email: emailB, join: household!.invite_code });

    await addMember(a, "Rosa");
    await openMembers(b);
    await b.locator("main").getByText("Rosa", { exact: true }).first().waitFor();
    await addMember(a, "Mistake");
    await b.locator("main").getByText("Mistake", { exact: true }).first().waitFor();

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
