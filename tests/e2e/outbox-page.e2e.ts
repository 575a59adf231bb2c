// The local outbox opened in a browser: the mails as a page, newest first, with the sign-in code and
// link ready to copy; without the token it shows no mail.
import { describe, expect, inject, it } from "vitest";
import { openPage, screenshot, useBrowser } from "./browser";
import { outboxToken } from "./stack";

useBrowser();

async function askForSignIn(email: string) {
  const backend = inject("backendUrl");
  const answer = await fetch(`${backend}/auth/v1/otp`, {
    method: "POST",
    headers: { apikey: inject("pageKey"), "Content-Type": "application/json" },
    body: JSON.stringify({ email, create_user: true }),
  });
  expect(answer.ok).toBe(true);
}

describe("the outbox page", () => {
  it("lists the mails newest first with the code and link to copy", async () => {
    const stamp = `${process.pid}-${Date.now().toString(36)}`;
    const first = `outbox-first-${stamp}@example.com`;
    const second = `outbox-second-${stamp}@example.com`;
    await askForSignIn(first);
    await askForSignIn(second);
    const backend = inject("backendUrl");
    const token = await outboxToken(backend);
    const page = await openPage({ width: 900, height: 900 }, { url: `${backend}/_outbox#token=${token}`, waitForApp: false });
    await page.getByRole("heading", { name: "Kinnest outbox" }).waitFor();
    const articles = page.locator("article");
    await expect.poll(() => articles.filter({ hasText: second }).count()).toBe(1);
    expect(await page.getByLabel("Outbox token").isVisible()).toBe(false);
    const shown = await articles.allInnerTexts();
    const at = (email: string) => shown.findIndex((text) => text.includes(email));
    expect(at(second)).toBeLessThan(at(first));
    const newest = articles.filter({ hasText: second });
    expect(await newest.locator(".code").innerText()).toMatch(/^\d{6}$/);
    await newest.getByRole("button", { name: "Copy code" }).waitFor();
    await newest.getByRole("button", { name: "Copy link" }).waitFor();
    expect(await newest.getByRole("link", { name: "Open sign-in link" }).getAttribute("href")).toContain(
      "/auth/v1/verify?token=",
    );
    await screenshot(page, "outbox-page");
  });

  it("shows no mail without the token, and none with a wrong one", async () => {
    const backend = inject("backendUrl");
    const page = await openPage({ width: 900, height: 700 }, { url: `${backend}/_outbox`, waitForApp: false });
    await page.getByText("Enter the outbox token to read the mails.").waitFor();
    expect(await page.locator("article").count()).toBe(0);
    await page.getByLabel("Outbox token").fill("not-the-token");
    await page.getByRole("button", { name: "Show mails" }).click();
    await page.getByText("This token does not open the outbox.").waitFor();
    expect(await page.locator("article").count()).toBe(0);
  });
});
