// Layout a person notices: a long member name shown whole, and the side bar's household box keeping
// its height when the invite code is shown.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { openPage, screenshot, useBrowser } from "./browser";
import { addMemberOnScreen, signInWithHousehold } from "./session";

useBrowser();

const longName = "Grandma Josephine Abernathy-Whitfield";

/** Signs in with a household, adds Maya, and opens Schedule with the activities saved through its editor. */
async function weekWith(page: Page, activities: Array<{ title: string; day?: string }>): Promise<void> {
  await signInWithHousehold(page);
  await page.locator("[data-frame=sidebar] button[data-section=family]").click();
  await addMemberOnScreen(page, "Maya");
  await page.locator("[data-frame=sidebar] button[data-section=activities]").click();
  for (const { title, day } of activities) {
    await page.getByRole("button", { name: "Add activity" }).first().click();
    const dialog = page.getByRole("dialog");
    await dialog.getByPlaceholder("e.g. Taekwondo class").fill(title);
    if (day) await dialog.getByLabel("Day").selectOption(day);
    await dialog.getByRole("button", { name: "Save" }).click();
    await dialog.waitFor({ state: "detached" });
  }
}


describe("layout", () => {
  it.each([1280, 420])("shows a long member name whole at %i px", async (width) => {
    const page = await openPage({ width, height: 800 });
    await signInWithHousehold(page);
    await page.evaluate(() => {
      document.querySelector<HTMLElement>("[data-section=family]")?.click();
    });
    await page.locator("main [data-section=family]").waitFor();
    await addMemberOnScreen(page, longName);
    const name = page.locator("main").getByText(longName, { exact: true });
    // Nothing of it is cut off: the text fits the box it is drawn in.
    const cut = await name.evaluate((el) => el.scrollWidth > el.clientWidth + 1);
    expect(cut).toBe(false);
    await screenshot(page, `layout-long-name-${width}`);
  });

  it.each([1024, 1440])("hovering a schedule row at %i px shows its buttons beside the texts, not over them", async (width) => {
    const page = await openPage({ width, height: 900 });
    await weekWith(page, [{ title: "Swimming lessons at the big pool" }]);
    const row = page.locator("main li[data-activity]").first();
    await row.hover();
    const edit = row.getByRole("button", { name: /^Edit/ });
    await expect.poll(() => edit.evaluate((el) => getComputedStyle(el.parentElement!).opacity)).toBe("1");
    expect(await edit.evaluate((el) => el.querySelector("svg")?.getClientRects().length)).toBe(1);
    const buttons = await edit.evaluate((el) => el.parentElement!.getBoundingClientRect().toJSON());
    for (const text of await row.locator("p").all()) {
      const box = await text.evaluate((el) => el.getBoundingClientRect().toJSON());
      const overlap =
        box.left < buttons.right && buttons.left < box.right && box.top < buttons.bottom && buttons.top < box.bottom;
      expect(overlap, await text.innerText()).toBe(false);
    }
    await screenshot(page, `layout-schedule-hover-${width}`);
  });

  it("draws a schedule row's icons only while its buttons show: under the pointer or with focus inside", async () => {
    const page = await openPage({ width: 1280, height: 900 });
    await weekWith(page, [{ title: "Swimming" }, { title: "Chess" }]);
    // Whether each row's two icons have a box, in the order of the rows.
    const iconsDrawn = () =>
      page.evaluate(() =>
        Array.from(document.querySelectorAll("main li[data-activity]"), (row) => {
          const icons = Array.from(row.querySelectorAll("button svg"));
          return icons.length === 2 && icons.every((icon) => icon.getClientRects().length > 0);
        }),
      );
    const rows = page.locator("main li[data-activity]");
    const [swimming, chess] = [rows.first(), rows.nth(1)];
    await page.mouse.move(0, 0);
    await expect.poll(iconsDrawn).toEqual([false, false]);

    await swimming.hover();
    await expect.poll(iconsDrawn).toEqual([true, false]);
    await chess.getByRole("button", { name: "Edit Chess" }).focus();
    await expect.poll(iconsDrawn).toEqual([true, true]);
    await page.mouse.move(0, 0);
    await expect.poll(iconsDrawn).toEqual([false, true]);
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await expect.poll(iconsDrawn).toEqual([false, false]);
  });

  it("draws each schedule row and day in a space of its own that changes nothing on screen", async () => {
    const page = await openPage({ width: 1280, height: 900 });
    await weekWith(page, [
      { title: "Swimming", day: "mon" },
      { title: "Chess", day: "mon" },
      { title: "Piano", day: "wed" },
    ]);
    const rows = page.locator("main li[data-activity]");
    await expect.poll(() => rows.count()).toBe(3);
    // Each row has a translation of its own, so that a row added above it moves the row's drawing
    // instead of painting the row again.
    const translations = await rows.evaluateAll((items) => items.map((item) => getComputedStyle(item).translate));
    expect(translations).toEqual(["0px", "0px", "0px"]);
    // Each day is a stacking context of its own, so that finding what is under the pointer looks into
    // one day's rows.
    const days = await page.locator("main [data-day]").evaluateAll((cards) => cards.map((card) => getComputedStyle(card).isolation));
    expect(days).toEqual(Array(7).fill("isolate"));
    // ... and neither changes a pixel: the week looks the same without them, plain and with a row's
    // buttons shown.
    const week = page.locator("main");
    await page.addStyleTag({
      content:
        ".without-own-space li[data-activity] { translate: none !important; } .without-own-space [data-day] { isolation: auto !important; }",
    });
    const withAndWithout = async () => {
      const shots = [];
      for (const without of [false, true]) {
        await page.evaluate((on) => document.documentElement.classList.toggle("without-own-space", on), without);
        await expect.poll(() => rows.first().evaluate((el) => getComputedStyle(el).translate)).toBe(without ? "none" : "0px");
        shots.push(await week.screenshot({ animations: "disabled" }));
      }
      return shots;
    };
    await page.mouse.move(0, 0);
    const [plain, plainWithout] = await withAndWithout();
    expect(plain.equals(plainWithout)).toBe(true);
    await rows.nth(1).hover();
    await expect.poll(() => rows.nth(1).locator(".row-actions").evaluate((el) => getComputedStyle(el).opacity)).toBe("1");
    const [hovered, hoveredWithout] = await withAndWithout();
    expect(hovered.equals(hoveredWithout)).toBe(true);
    expect(hovered.equals(plain)).toBe(false);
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
