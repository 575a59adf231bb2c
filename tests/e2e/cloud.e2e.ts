// Two browser contexts as two devices of one family, against the household server: sign-in through the
// e-mailed link and code, creating and joining a household, live changes both ways, leaving, signing
// out, the error lines, and what keeps local changes from being lost.
import type { Page } from "playwright-core";
import { describe, expect, inject, it } from "vitest";
import { consoleLines, openPage, screenshot, useBrowser, type Viewport } from "./browser";
import {
  createHouseholdOnPage,
  joinHouseholdOnPage,
  requestSignInLink,
  signInThroughLink,
  signInWithCode,
  signInWithHousehold,
  uniqueEmail,
  waitForFrame,
  addMember,
  openMembers,
} from "./session";
import { latestSignInMail } from "./stack";

useBrowser();

const wide: Viewport = { width: 1280, height: 800 };

const sidebar = (page: Page) => page.locator("[data-frame=sidebar]");
const panel = (page: Page) => sidebar(page).locator("div", { hasText: /^Household/ }).first();



/** Resolves once `text` shows in the page's content area; fails after `ms`. */
async function shows(page: Page, text: string, ms = 2000): Promise<void> {
  await page.locator("main").getByText(text, { exact: true }).first().waitFor({ timeout: ms });
}

describe("two devices of one household", () => {
  it("sign in, create, join, share changes both ways, leave and sign out", async () => {
    const a = await openPage(wide);
    await a.getByText("Sync everyone in your family on every device.").waitFor();
    await screenshot(a, "cloud-onboarding");
    const emailA = uniqueEmail("device-a");
    await requestSignInLink(a, emailA);
    expect(await a.getByText(emailA, { exact: true }).evaluate((node) => node.tagName)).toBe("STRONG");
    await screenshot(a, "cloud-sent-view");
    await a.getByRole("button", { name: "Use a different email" }).click();
    expect(await a.getByPlaceholder("you@example.com").inputValue()).toBe(emailA);
    const { link } = await latestSignInMail(inject("backendUrl"), emailA);
    await a.goto(link);
    await a.getByText("Signed in as").waitFor();
    expect(new URL(a.url()).hash).toBe("");
    await a.getByText(emailA, { exact: true }).waitFor();
    await screenshot(a, "cloud-setup-card");
    const household = await createHouseholdOnPage(a, "The Tavrenne family");

    await panel(a).getByText("The Tavrenne family").waitFor();
    expect(await a.getByText(household.invite_code).count()).toBe(0);
    await panel(a).getByRole("button", { name: "Show invite code" }).click();
    await panel(a).getByText(household.invite_code).waitFor();
    await screenshot(a, "cloud-frame-household");
    expect(await a.locator("[data-frame=sidebar]").getByText("Live across all family devices").isVisible()).toBe(
      true,
    );

    // Device B signs in with the code and joins with the code typed in lower case.
    const b = await openPage(wide);
    await signInWithCode(b, uniqueEmail("device-b"));
    await b.getByRole("tab", { name: "Join with code" }).click();
    const codeBox = b.getByPlaceholder("ABC123");
    const join = b.getByRole("button", { name: "Join household" });
    await codeBox.pressSequentially(household.invite_code.slice(0, 5).toLowerCase());
    expect(await codeBox.inputValue()).toBe(household.invite_code.slice(0, 5));
    expect(await join.isDisabled()).toBe(true);
    await codeBox.pressSequentially(household.invite_code.slice(5).toLowerCase() + "x");
    expect(await codeBox.inputValue()).toBe(household.invite_code);
    expect(await join.isDisabled()).toBe(false);
    await join.click();
    await waitForFrame(b);
    await panel(b).getByText("The Tavrenne family").waitFor();
    await openMembers(b);
    // Joining sends the document round once; a change made within that second would meet an open
    // echo window (last writer wins), so let it settle as a person would.
    await b.waitForTimeout(2000);

    // A change on A shows on B within 2 s, and one on B shows on A.
    await addMember(a, "Rosa");
    await shows(b, "Rosa");
    // Whatever reaches A within 1 s of its own push counts as that push's echo.
    await a.waitForTimeout(1000);
    await addMember(b, "Tomas");
    await shows(a, "Tomas");
    await shows(a, "Rosa");
    await screenshot(b, "cloud-device-b-members");

    // B leaves (its local data stays) and signs out; A signs out from the panel.
    await panel(b).getByRole("button", { name: "Leave household" }).click();
    await panel(b).getByRole("button", { name: "Yes, leave" }).click();
    await b.getByText("Signed in as").waitFor();
    await b.getByRole("button", { name: "Sign out" }).click();
    await b.getByRole("button", { name: "Send sign-in link" }).waitFor();
    const kept = await b.evaluate(() => localStorage.getItem("kinnest.v1") ?? "");
    expect(kept).toContain("Tomas");
    await panel(a).getByRole("button", { name: "Sign out" }).click();
    await a.getByRole("button", { name: "Send sign-in link" }).waitFor();
  });

  it("hides the invite code at every start; the badge turns it over", async () => {
    const page = await openPage(wide);
    const { household } = await signInWithHousehold(page);
    const code = household!.invite_code;
    await panel(page).getByRole("button", { name: "Show invite code" }).click();
    await panel(page).getByText(code).waitFor();
    await page.reload();
    await waitForFrame(page);
    await panel(page).getByRole("button", { name: "Show invite code" }).waitFor();
    expect(await page.getByText(code).count()).toBe(0);
    await panel(page).getByRole("button", { name: "Synced" }).click();
    await panel(page).getByText(code).waitFor();
    await panel(page).getByRole("button", { name: "Synced" }).click();
    await panel(page).getByRole("button", { name: "Show invite code" }).waitFor();
  });
});

describe("narrow layout", () => {
  it("shows the badge in the top bar and the household with its code in the drawer", async () => {
    const page = await openPage({ width: 420, height: 860 });
    const { household } = await signInWithHousehold(page);
    const topbar = page.locator("[data-frame=topbar]");
    await topbar.getByRole("button", { name: "Synced" }).waitFor();
    await page.getByRole("button", { name: "Toggle navigation" }).click();
    const drawer = page.locator("[data-frame=drawer]");
    await drawer.getByText(`${household!.invite_code}`, { exact: true }).waitFor();
    await drawer.getByText("Live across all family devices").waitFor();
    await screenshot(page, "cloud-narrow-drawer");
  });
});

describe("a sign-in link used twice", () => {
  it("signs in the first time and explains the refusal the second time", async () => {
    const email = uniqueEmail("twice");
    const first = await openPage(wide);
    await signInThroughLink(first, email);
    const { link } = await latestSignInMail(inject("backendUrl"), email);
    const second = await openPage(wide);
    await second.goto(link);
    await second.getByText("Email link is invalid or has expired", { exact: true }).waitFor();
    expect(new URL(second.url()).hash).toBe("");
    await second.getByRole("button", { name: "Send sign-in link" }).waitFor();
  });
});

describe("error lines of the setup card", () => {
  it("a code that names no household", async () => {
    const page = await openPage(wide);
    await signInThroughLink(page, uniqueEmail("nobody"));
    await page.getByRole("tab", { name: "Join with code" }).click();
    await page.getByPlaceholder("ABC123").fill("ZZZZZ9");
    await page.getByRole("button", { name: "Join household" }).click();
    await page.getByText("No household found with that code.", { exact: true }).waitFor();
    // The error stays when switching tabs.
    await page.getByRole("tab", { name: "Create household" }).click();
    await page.getByText("No household found with that code.", { exact: true }).waitFor();
  });

  it("a refused create, with the advice", async () => {
    const page = await openPage(wide);
    await signInThroughLink(page, uniqueEmail("refused"));
    // The data API as a project without the schema's access rules answers.
    await page.route(/\/rest\/v1\/households\?/, (route) =>
      route.request().method() === "POST"
        ? route.fulfill({
            status: 403,
            contentType: "application/json",
            headers: { "Access-Control-Allow-Origin": "*" },
            body: JSON.stringify({
              code: "42501",
              details: null,
              hint: null,
              message: 'new row violates row-level security policy for table "households"',
            }),
          })
        : route.continue(),
    );
    await page.getByRole("button", { name: "Create household" }).click();
    await page
      .getByText(
        'Insert households failed: new row violates row-level security policy for table "households" — (code 42501). ' +
          'If the message mentions "invite_code" or "row-level security", run supabase/schema-v2.sql in the Supabase SQL Editor.',
        { exact: true },
      )
      .waitFor();
    await screenshot(page, "cloud-create-refused");
  });
});

describe("local changes are not lost", () => {
  async function pair() {
    const a = await openPage(wide);
    const { household } = await signInWithHousehold(a);
    const b = await openPage(wide);
    await signInWithHousehold(b, { join: household!.invite_code });
    await openMembers(b);
    return { a, b };
  }

  it("a push still waiting when the page goes away is sent", async () => {
    const { a, b } = await pair();
    await addMember(a, "Closing Clara");
    await a.goto("about:blank");
    await shows(b, "Closing Clara", 5000);
  });

  it("a push that failed offline is sent when the network comes back", async () => {
    const { a, b } = await pair();
    await a.context().setOffline(true);
    await addMember(a, "Offline Otto");
    await expect.poll(() => consoleLines(a).some((line) => line.startsWith("warning: pushState failed"))).toBe(true);
    await a.context().setOffline(false);
    await shows(b, "Offline Otto", 5000);
  });

  it("changes never pushed are pushed after the next start when nobody wrote meanwhile", async () => {
    const { a, b } = await pair();
    await a.context().setOffline(true);
    await addMember(a, "Restart Rita");
    await a.goto("about:blank");
    await a.context().setOffline(false);
    const again = await a.context().newPage();
    await again.goto(new URL("/", b.url()).href);
    await waitForFrame(again);
    await shows(b, "Restart Rita", 8000);
  });
});
