// The month calendar in a real browser: records of every kind on the grid, the filters, the day
// panel and its quick-add buttons, in the wide and the narrow layout.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { openPage, screenshot, useBrowser, type Viewport } from "./browser";
import { calendarFamily } from "./calendarFamily";
import { signInWithHousehold, type PageHousehold } from "./session";

useBrowser();

const wide: Viewport = { width: 1280, height: 900 };
const narrow: Viewport = { width: 420, height: 860 };

const { year, month, busyDay, busyWeekday, key, now, datedItems, activityItems, busyDayItems, family } = calendarFamily();

async function openApp(viewport: Viewport, join?: PageHousehold): Promise<{ page: Page; household: PageHousehold }> {
  const storage = join ? undefined : { "kinnest.v1": JSON.stringify(family) };
  const page = await openPage(viewport, { storage });
  const { household } = await signInWithHousehold(page, join ? { join: join.invite_code } : {});
  await page.waitForSelector("main [data-section]");
  return { page, household: household ?? join! };
}

async function goToCalendar(page: Page): Promise<void> {
  const sidebar = page.locator("[data-frame=sidebar]");
  const bar = (await sidebar.isVisible()) ? sidebar : page.locator("[data-frame=bottombar]");
  await bar.getByRole("button", { name: "Calendar", exact: true }).click();
  await page.locator("main [data-section=calendar]").waitFor();
}

const cell = (page: Page, day: string) => page.locator(`[data-day="${day}"]`);
const monthCount = (page: Page) => page.locator("[data-month-count]").textContent();
const filter = (page: Page, name: string) => page.getByRole("group", { name: "Show" }).getByRole("button", { name });
const panel = (page: Page) => page.getByRole("dialog");

describe("calendar", () => {
  it("gathers every kind of record, filters them, and leads from a day to the sections", async () => {
    const { page, household } = await openApp(wide);
    await goToCalendar(page);
    await expect.poll(() => monthCount(page)).toBe(`${datedItems + activityItems} events this month`);
    const monthName = now.toLocaleString("en-US", { month: "long", year: "numeric" });
    expect(await page.locator("main h1 + p").textContent()).toBe(`Everything happening in ${monthName}`);

    const busy = cell(page, busyDay);
    const chips = busy.locator("[data-chip]");
    expect(await chips.allTextContents()).toEqual(["Fractions (Math)", "Goal: Run 5k", "Maya's birthday (9)"]);
    expect(await busy.locator("[data-more]").textContent()).toBe(`+${busyDayItems - 3} more`);
    expect(await chips.first().evaluate((el) => getComputedStyle(el).backgroundColor)).toBe("rgb(245, 158, 11)");
    expect(await busy.locator("[data-dot]").first().isVisible()).toBe(false);
    const today = page.locator("[data-today]");
    expect(await today.getAttribute("data-day")).toBe(key(now.getDate()));
    expect(await today.evaluate((el) => getComputedStyle(el).borderColor)).toBe("rgb(99, 102, 241)");
    expect(await page.locator("[data-feed]").textContent()).toBe("School- 1 events");
    await screenshot(page, "calendar-wide");

    // Activities off: gone from the grid, the count and the day panel.
    await filter(page, "Activities").click();
    await expect.poll(() => monthCount(page)).toBe(`${datedItems} events this month`);
    expect(await page.locator("[data-chip]", { hasText: "Football" }).count()).toBe(0);
    await busy.click();
    const rows = panel(page).getByRole("listitem");
    expect(await rows.locator("p:first-child").allTextContents()).toEqual([
      "Fractions (Math)",
      "Goal: Run 5k",
      "Maya's birthday (9)",
      "Open day",
      "Dentist",
    ]);
    expect(await rows.nth(4).locator("p").nth(1).textContent()).toBe("9:30 Am - Reminder - Sam");
    await panel(page).getByRole("button", { name: "Close" }).click();
    await panel(page).waitFor({ state: "detached" });
    await filter(page, "Activities").click();
    await expect.poll(() => monthCount(page)).toBe(`${datedItems + activityItems} events this month`);

    // The day panel in full, then each quick-add button to its section.
    await busy.click();
    await expect.poll(() => rows.count()).toBe(busyDayItems);
    expect(await panel(page).getByRole("heading").textContent()).toBe(
      new Date(year, month - 1, 12).toLocaleDateString("en-US", { month: "short", day: "numeric", year: "numeric" }),
    );
    await screenshot(page, "calendar-day-panel");
    for (const [button, section] of [
      ["+ Homework", "education"],
      ["+ Activity", "activities"],
      ["+ Reminder", "reminders"],
      ["+ Goal", "goals"],
    ]) {
      if (!(await panel(page).isVisible())) {
        await goToCalendar(page);
        await busy.click();
      }
      await panel(page).getByRole("button", { name: button }).click();
      await page.locator(`main [data-section=${section}]`).waitFor();
      expect(await panel(page).count()).toBe(0);
    }

    // The narrow layout on another device of the household: a number and dots instead of chips.
    const { page: small } = await openApp(narrow, household);
    await goToCalendar(small);
    const smallBusy = cell(small, busyDay);
    await expect.poll(() => smallBusy.locator("[data-count]").textContent()).toBe(String(busyDayItems));
    expect(await smallBusy.locator("[data-dot]").count()).toBe(4);
    expect(await smallBusy.locator("[data-dot]").first().isVisible()).toBe(true);
    expect(await smallBusy.locator("[data-chip]").first().isVisible()).toBe(false);
    await screenshot(small, "calendar-narrow");
    await smallBusy.click();
    await panel(small).getByRole("listitem").first().waitFor();
    await screenshot(small, "calendar-day-panel-narrow");
  });
});
