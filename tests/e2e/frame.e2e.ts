// The frame in a real browser: both layouts, the drawer and the sheet, fresh screens, the page title.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { openPage, screenshot, useBrowser, type Viewport } from "./browser";

useBrowser();

const wide: Viewport = { width: 1280, height: 800 };
const narrow: Viewport = { width: 420, height: 860 };

/**
 * Opens the app ready to use. When the app gates the frame behind sign-in, sign the page in here
 * (signInWithHousehold(page) from ./session) before the frame is expected.
 */
async function openApp(viewport: Viewport, storage?: Record<string, string>): Promise<Page> {
  const page = await openPage(viewport, { storage });
  await page.waitForSelector("main [data-section]");
  return page;
}

const visible = (page: Page, selector: string) => page.locator(selector).first().isVisible();

describe("layouts", () => {
  it.each([
    { width: 1023, sidebar: false, bars: true },
    { width: 1024, sidebar: true, bars: false },
  ])("at $width px: sidebar $sidebar, bars $bars", async ({ width, sidebar, bars }) => {
    const page = await openApp({ width, height: 800 });
    expect(await visible(page, "[data-frame=sidebar]")).toBe(sidebar);
    expect(await visible(page, "[data-frame=topbar]")).toBe(bars);
    expect(await visible(page, "[data-frame=bottombar]")).toBe(bars);
    expect(await page.getByRole("button", { name: "More" }).isVisible()).toBe(bars);
  });

  it("draws both layouts", async () => {
    const page = await openApp(wide);
    await screenshot(page, "frame-wide");
    const small = await openApp(narrow);
    await screenshot(small, "frame-narrow");
    await small.getByRole("button", { name: "Toggle navigation" }).click();
    await screenshot(small, "frame-narrow-drawer");
    await small.getByRole("button", { name: "Toggle navigation" }).click();
    await small.getByRole("button", { name: "More" }).click();
    await screenshot(small, "frame-narrow-more");
  });
});

describe("narrow navigation", () => {
  it("choosing in the drawer closes the drawer", async () => {
    const page = await openApp(narrow);
    await page.getByRole("button", { name: "Toggle navigation" }).click();
    const drawer = page.locator("[data-frame=drawer]");
    await expect.poll(() => drawer.isVisible()).toBe(true);
    await drawer.getByRole("button", { name: "Finances" }).click();
    await expect.poll(() => drawer.count()).toBe(0);
    expect(await page.locator("main h1").textContent()).toBe("Finances");
  });

  it("pressing the dimming layer closes the drawer, pressing the panel does not", async () => {
    const page = await openApp(narrow);
    await page.getByRole("button", { name: "Toggle navigation" }).click();
    await page.locator("[data-frame=drawer]").click({ position: { x: 100, y: 700 } });
    expect(await page.locator("[data-frame=drawer]").count()).toBe(1);
    await page.locator("[data-frame=drawer-layer]").click({ position: { x: 20, y: 300 } });
    await expect.poll(() => page.locator("[data-frame=drawer]").count()).toBe(0);
  });

  it("choosing in the sheet closes the sheet", async () => {
    const page = await openApp(narrow);
    await page.getByRole("button", { name: "More" }).click();
    const sheet = page.locator("[data-frame=sheet]");
    await expect.poll(() => sheet.isVisible()).toBe(true);
    expect(await sheet.getByRole("button").allTextContents()).toEqual([
      "Schedule",
      "Finances",
      "Goals",
      "Education",
      "Reminders",
      "Members",
    ]);
    await sheet.getByRole("button", { name: "Members" }).click();
    await expect.poll(() => sheet.count()).toBe(0);
    expect(await page.locator("main h1").textContent()).toBe("Members");
  });

  it("highlights More while Members is current and not while Calendar is", async () => {
    const page = await openApp(narrow);
    const more = page.locator("[data-frame=bottombar] button", { hasText: "More" });
    const brand600 = "rgb(79, 70, 229)";
    await page.getByRole("button", { name: "More" }).click();
    await page.locator("[data-frame=sheet]").getByRole("button", { name: "Members" }).click();
    expect(await more.getAttribute("data-active")).toBe("true");
    expect(await more.evaluate((el) => getComputedStyle(el).color)).toBe(brand600);

    await page.locator("[data-frame=bottombar]").getByRole("button", { name: "Calendar" }).click();
    expect(await more.getAttribute("data-active")).toBe("false");
    expect(await more.evaluate((el) => getComputedStyle(el).color)).not.toBe(brand600);
  });
});

describe("sections", () => {
  it("a goals → home → goals switch shows a fresh screen", async () => {
    const page = await openApp(wide);
    const sidebar = page.locator("[data-frame=sidebar]");
    await sidebar.getByRole("button", { name: "Goals" }).click();
    // Mark the screen instance; a fresh instance does not carry the mark.
    await page.locator("main [data-section=goals]").evaluate((el) => el.setAttribute("data-seen", "1"));
    await sidebar.getByRole("button", { name: "Goals" }).click();
    expect(await page.locator("main [data-section=goals][data-seen]").count()).toBe(1);
    await sidebar.getByRole("button", { name: "Home" }).click();
    await page.waitForSelector("main [data-section=home]");
    await sidebar.getByRole("button", { name: "Goals" }).click();
    await page.waitForSelector("main [data-section=goals]");
    expect(await page.locator("main [data-section=goals][data-seen]").count()).toBe(0);
    expect(await sidebar.getByRole("button", { name: "Goals" }).getAttribute("aria-current")).toBe("page");
  });
});

describe("page title", () => {
  const reminder = (id: string, done: boolean) => ({
    id,
    memberId: "",
    title: `Reminder ${id}`,
    datetime: "2026-03-05T15:00:00.000Z",
    repeat: "none",
    done,
  });

  it("counts open reminders and drops the count once they are done", async () => {
    const doc = {
      reminders: [reminder("a", false), reminder("b", false), reminder("c", true), reminder("d", false)],
    };
    const page = await openApp(wide, { "kinnest.v1": JSON.stringify(doc) });
    await expect.poll(() => page.title()).toBe("(3) Kinnest");

    // Mark them done in the stored document, as another device would; the reload reads it.
    await page.evaluate(() => {
      const stored = JSON.parse(localStorage.getItem("kinnest.v1") ?? "{}");
      for (const r of stored.reminders) r.done = true;
      localStorage.setItem("kinnest.v1", JSON.stringify(stored));
    });
    await page.reload();
    await page.waitForSelector("main [data-section]");
    await expect.poll(() => page.title()).toBe("Kinnest");
  });
});
