// Layout a person notices: a long member name shown whole, and the side bar's household box keeping
// its height when the invite code is shown.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { openPage, screenshot, useBrowser } from "./browser";
import { signInWithHousehold } from "./session";

useBrowser();

const longName = "Grandma Josephine Abernathy-Whitfield";

async function addMember(page: Page, name: string) {
  await page.locator("main").getByRole("button", { name: /Add (the first )?member/ }).first().click();
  const dialog = page.getByRole("dialog");
  await dialog.getByRole("textbox").first().fill(name);
  await dialog.getByRole("button", { name: "Save" }).click();
  await dialog.waitFor({ state: "detached" });
}

describe("layout", () => {
  it.each([1280, 420])("shows a long member name whole at %i px", async (width) => {
    const page = await openPage({ width, height: 800 });
    await signInWithHousehold(page);
    await page.evaluate(() => {
      document.querySelector<HTMLElement>("[data-section=family]")?.click();
    });
    await page.locator("main [data-section=family]").waitFor();
    await addMember(page, longName);
    const name = page.locator("main").getByText(longName, { exact: true });
    // Nothing of it is cut off: the text fits the box it is drawn in.
    const cut = await name.evaluate((el) => el.scrollWidth > el.clientWidth + 1);
    expect(cut).toBe(false);
    await screenshot(page, `layout-long-name-${width}`);
  });

  it("keeps the household box's height when the invite code is shown", async () => {
    const page = await openPage({ width: 1280, height: 800 });
    await signInWithHousehold(page);
    const home = page.locator("[data-frame=sidebar] button[data-section=home]");
    const before = await home.boundingBox();
    await page.getByRole("button", { name: "Show invite code" }).click();
    await page.locator("[data-frame=sidebar]").getByText("Invite:").waitFor();
    const after = await home.boundingBox();
    expect(after?.y).toBe(before?.y);
  });
});
