// Calendar feeds in a real browser, signed in: a feed from a host that allows cross-origin reads
// imported from the calendar's feeds dialog, refreshed after its file changed, and removed; and the
// error line of a missing file and of a file without events, word for word.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openPage, screenshot, useBrowser } from "./browser";
import { feedText, serveFeeds, type FeedHost } from "./feedServer";
import { signInWithHousehold } from "./session";

useBrowser();

let host: FeedHost;

beforeAll(async () => {
  host = await serveFeeds({ cors: true });
});
afterAll(async () => {
  await host?.close();
});

const pad = (n: number) => String(n).padStart(2, "0");
// The browser runs on this machine's clock and zone: the events fall in the month it shows.
const now = new Date();
const day = (n: number) => `${now.getFullYear()}${pad(now.getMonth() + 1)}${pad(n)}`;
const dayKey = (n: number) => `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(n)}`;

const dialog = (page: Page) => page.getByRole("dialog", { name: "Calendar feeds (iCal)" });
const feedRows = (page: Page) => dialog(page).locator("[data-feed-row]");

async function openCalendar(page: Page): Promise<void> {
  const sidebar = page.locator("[data-frame=sidebar]");
  const bar = (await sidebar.isVisible()) ? sidebar : page.locator("[data-frame=bottombar]");
  await bar.getByRole("button", { name: "Calendar", exact: true }).click();
  await page.locator("main [data-section=calendar]").waitFor();
}

async function addFeed(page: Page, url: string, name = ""): Promise<void> {
  await dialog(page).getByPlaceholder("https://... .ics").fill(url);
  await dialog(page).getByPlaceholder('e.g. "School calendar"').fill(name);
  await dialog(page).getByRole("button", { name: "Add feed" }).click();
}

describe("calendar feeds", () => {
  it("imports a feed, refreshes it after the file changed, and removes it", async () => {
    host.files.set(
      "/school.ics",
      feedText([
        { summary: "Sports day", start: day(9) },
        { summary: "Bake sale\\, gym", start: `${day(16)}T153000`, extra: ["BEGIN:VALARM", "SUMMARY:Alarm", "END:VALARM"] },
      ]),
    );
    const page = await openPage({ width: 1280, height: 900 });
    await signInWithHousehold(page);
    await openCalendar(page);
    await page.getByRole("button", { name: "Import feed" }).click();
    await dialog(page).waitFor();
    await dialog(page).locator("input[type=color]").fill("#7c3aed");
    await addFeed(page, host.url("/school.ics"), "School");

    await expect.poll(() => feedRows(page).count()).toBe(1);
    const row = feedRows(page).first();
    expect(await row.textContent()).toBe(`School2 events - ${host.url("/school.ics")}RefreshRemove`);
    expect(await dialog(page).getByPlaceholder("https://... .ics").inputValue()).toBe("");
    expect(await dialog(page).locator("[data-error-line]").count()).toBe(0);
    await screenshot(page, "feeds-dialog");

    // On the grid, in the feed's colour, titled as the feed wrote it (escapes undone).
    await dialog(page).getByRole("button", { name: "Close" }).click();
    const chip = page.locator(`[data-day="${dayKey(16)}"] [data-chip]`);
    await expect.poll(() => chip.textContent()).toBe("3pmBake sale, gym");
    expect(await chip.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe("rgb(124, 58, 237)");
    expect(await page.locator(`[data-day="${dayKey(9)}"] [data-chip]`).textContent()).toBe("Sports day");

    // The file changes; a refresh takes its events as they are now.
    host.files.set("/school.ics", feedText([1, 2, 3].map((n) => ({ summary: `Match ${n}`, start: day(n + 20) }))));
    await page.getByRole("button", { name: "Manage", exact: true }).click();
    await row.getByRole("button", { name: "Refresh" }).click();
    await expect.poll(() => row.locator("p").nth(1).textContent()).toBe(`3 events - ${host.url("/school.ics")}`);
    await dialog(page).getByRole("button", { name: "Close" }).click();
    await expect.poll(() => page.locator("[data-chip]", { hasText: "Match 2" }).count()).toBe(1);
    expect(await page.locator("[data-chip]", { hasText: "Sports day" }).count()).toBe(0);

    await page.getByRole("button", { name: "Manage", exact: true }).click();
    await row.getByRole("button", { name: "Remove" }).click();
    await expect.poll(() => feedRows(page).count()).toBe(0);
    expect(await dialog(page).getByText("Active feeds").count()).toBe(0);
    await dialog(page).getByRole("button", { name: "Close" }).click();
    expect(await page.locator("[data-chip]", { hasText: "Match" }).count()).toBe(0);
    expect(await page.getByText("Imported calendars").count()).toBe(0);
  });

  it("says word for word why a missing file and a file without events cannot be imported", async () => {
    host.files.set("/empty.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n");
    // A narrow window, where the dialog is a sheet at the bottom.
    const page = await openPage({ width: 420, height: 860 });
    await signInWithHousehold(page);
    await openCalendar(page);
    await page.getByRole("button", { name: "Import feed" }).click();
    const errorLine = dialog(page).locator("[data-error-line]");
    // The dialog's live line says the same, once, to a screen reader.
    const said = dialog(page).getByRole("status");

    await addFeed(page, host.url("/missing.ics"));
    const missing = "Couldn't import feed: Feed responded with 404. (Some feeds need a server-side proxy due to CORS.)";
    await expect.poll(() => errorLine.textContent()).toBe(missing);
    expect(await said.textContent()).toBe(missing);
    await screenshot(page, "feeds-dialog-error");

    await addFeed(page, host.url("/empty.ics"));
    const empty = "Couldn't import feed: No events found in that feed. (Some feeds need a server-side proxy due to CORS.)";
    await expect.poll(() => errorLine.textContent()).toBe(empty);
    expect(await said.textContent()).toBe(empty);
    expect(await feedRows(page).count()).toBe(0);
  });
});
