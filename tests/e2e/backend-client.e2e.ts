// The backend client as the page build ships it: only the parts the page calls. The script holds
// the e-mail code sign-in, the session refresh, the sign-out, the data API and realtime, and none
// of the sign-in client's other ways in, its multi-factor, passkey, OAuth-server and admin parts;
// with that client the page signs in by code, refreshes an expired session at start and signs out.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, inject, it } from "vitest";
import { openPage, useBrowser } from "./browser";
import { signInWithCode, uniqueEmail } from "./session";

useBrowser();

function builtScript(): string {
  const assets = join(inject("webDir"), "assets");
  const scripts = readdirSync(assets).filter((name) => name.endsWith(".js"));
  expect(scripts).toHaveLength(1);
  return readFileSync(join(assets, scripts[0]), "utf8");
}

describe("the page's backend client", () => {
  it.each([
    // what the page uses
    ["/otp", true],
    ["/verify", true],
    ["grant_type=refresh_token", true],
    ["/logout", true],
    ["postgres_changes", true],
    ["Prefer", true],
    // what it leaves out
    ["/signup", false],
    ["grant_type=password", false],
    ["grant_type=id_token", false],
    ["grant_type=web3", false],
    ["/sso", false],
    ["/reauthenticate", false],
    ["/user/identities", false],
    ["/factors", false],
    ["/passkeys", false],
    ["navigator.credentials", false],
    ["/oauth/authorizations", false],
    ["/admin/users", false],
    [".well-known/jwks.json", false],
    ["geo+json", false],
  ])("%s in the script: %s", (text, present) => {
    expect(builtScript().includes(text)).toBe(present);
  });

  const storedSession = (page: Page) =>
    page.evaluate(() => {
      const key = Object.keys(localStorage).find((k) => /^sb-.+-auth-token$/.test(k));
      return key ? { key, value: JSON.parse(localStorage.getItem(key)!) } : null;
    });

  it("signs in by code, refreshes an expired session at start and signs out", async () => {
    const page = await openPage({ width: 1280, height: 800 });
    await signInWithCode(page, uniqueEmail("lean"));
    const signedIn = await storedSession(page);
    expect(signedIn?.value.refresh_token).toBeTruthy();

    // The stored session ran out while the window was closed: the next start refreshes it.
    await page.evaluate(({ key, value }) => {
      localStorage.setItem(key, JSON.stringify({ ...value, expires_at: Math.floor(Date.now() / 1000) - 60 }));
    }, signedIn!);
    const refreshed = page.waitForResponse((r) => r.url().includes("/auth/v1/token?grant_type=refresh_token"));
    await page.reload();
    expect((await refreshed).status()).toBe(200);
    await page.getByText("Signed in as").waitFor();
    await expect
      .poll(async () => (await storedSession(page))?.value.refresh_token)
      .not.toBe(signedIn!.value.refresh_token);

    const signedOut = page.waitForResponse((r) => r.url().includes("/auth/v1/logout"));
    await page.getByRole("button", { name: "Sign out" }).click();
    expect((await signedOut).status()).toBe(204);
    await page.getByRole("button", { name: "Send sign-in link" }).waitFor();
    expect(await storedSession(page)).toBeNull();
  });
});
