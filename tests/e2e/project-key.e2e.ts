// The page built with a publishable project key (not a JWT): it signs in, creates a household and
// syncs, and sends the key only as `apikey`, never as a bearer token.
import type { Request } from "playwright-core";
import { describe, expect, inject, it } from "vitest";
import { openPage, useBrowser } from "./browser";
import { signInWithHousehold } from "./session";

useBrowser();

describe("a publishable project key", () => {
  it("works end to end and never travels in Authorization", async () => {
    const key = inject("pageKey");
    expect(key.startsWith("sb_publishable_")).toBe(true);
    const page = await openPage({ width: 1280, height: 800 });
    const toBackend: Request[] = [];
    page.on("request", (request) => {
      if (request.url().startsWith(inject("backendUrl"))) toBackend.push(request);
    });
    await signInWithHousehold(page);
    await expect.poll(() => page.locator("[data-frame=sidebar]").count()).toBe(1);

    expect(toBackend.length).toBeGreaterThan(3);
    for (const request of toBackend) {
      const headers = await request.allHeaders();
      // Preflights and the sign-in link opened as a page carry no keys at all.
      if (request.method() === "OPTIONS" || request.isNavigationRequest()) continue;
      expect(headers["authorization"] ?? "", request.url()).not.toContain(key);
      if (!request.url().includes("/realtime/")) expect(headers["apikey"], request.url()).toBe(key);
    }
    // Signed in, the data API saw the user's token.
    const signedIn = [];
    for (const request of toBackend) {
      const auth = (await request.allHeaders())["authorization"];
      if (auth?.startsWith("Bearer ey")) signedIn.push(request);
    }
    expect(signedIn.some((request) => request.url().includes("/rest/v1/"))).toBe(true);
  });
});
