// A household of 50,000 members in chromium: every section is drawn and usable, and the lists that grow
// with the members draw their first hundred with a button for the rest.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openPage, screenshot, useBrowser } from "./browser";
import { openSection, signInWithHousehold } from "./session";

useBrowser();

const memberCount = 50_000;
const colors = ["#6366f1", "#f59e0b", "#ec4899", "#10b981"];

// Every second member a kid; a daily chore for each of the first 150, so that today's list outgrows a page.
const largeFamily = {
  members: Array.from({ length: memberCount }, (_, i) => ({
    id: `m${i}`,
    name: `Member ${i}`,
    role: i % 2 === 0 ? "parent" : "kid",
    age: "",
    color: colors[i % colors.length],
  })),
  chores: Array.from({ length: 150 }, (_, i) => ({
    id: `c${i}`,
    title: `Chore ${i}`,
    assigneeId: `m${i}`,
    recurrence: "daily",
    days: [],
    points: 1,
    notes: "",
  })),
};

/** Each section by its label in the navigation, with the heading its screen shows (Home greets by the time of day). */
const sections: [string, RegExp][] = [
  ["Home", /./],
  ["Calendar", /Calendar/],
  ["Schedule", /Activities/],
  ["Chores", /Chores/],
  ["Shopping", /Shopping/],
  ["Finances", /Finances/],
  ["Goals", /Goals/],
  ["Education", /Education/],
  ["Reminders", /Reminders/],
  ["Members", /Members/],
];

/** The lists that grow with the family: their items and how many of each the first page holds. */
const longLists: { section: string; items: string; total: number; noun: string }[] = [
  { section: "Members", items: "[data-member]", total: memberCount, noun: "members" },
  { section: "Chores", items: "[data-leader]", total: memberCount, noun: "members" },
  { section: "Chores", items: "[data-today]", total: 150, noun: "members" },
  { section: "Education", items: "[role=group][aria-label=Kids] button", total: memberCount / 2, noun: "kids" },
];

let page: Page;

beforeAll(async () => {
  page = await openPage({ width: 1280, height: 800 }, { storage: { "kinnest.v1": JSON.stringify(largeFamily) } });
  await signInWithHousehold(page);
  await page.waitForSelector("main [data-section]");
}, 120_000);

afterAll(async () => {
  await page?.close();
});

describe("a household of 50,000 members", () => {
  it.each(sections)("draws %s with its heading", async (label, title) => {
    await openSection(page, label);
    const heading = page.locator("main h1").first();
    await expect.poll(() => heading.isVisible(), { timeout: 30_000 }).toBe(true);
    await expect(heading.textContent()).resolves.toMatch(title);
  }, 60_000);

  it.each(longLists)("$section draws 100 of $items and shows more on request", async ({ section, items, total, noun }) => {
    await openSection(page, section);
    const list = page.locator(`main ${items}`);
    await expect.poll(() => list.count(), { timeout: 30_000 }).toBe(100);
    // The button that belongs to this list: the first one after its last item.
    const more = list.last().locator("xpath=following::*[@data-show-more][1]").getByRole("button", { name: /^Show \d+ more of / });
    const hidden = total - 100;
    await expect(more.textContent()).resolves.toBe(`Show ${Math.min(100, hidden)} more of ${hidden.toLocaleString("en-US")} ${noun}`);
    await more.scrollIntoViewIfNeeded();
    await screenshot(page, `long-lists-${section.toLowerCase()}-${items.replace(/[^a-z]+/gi, "-")}`);
    await more.click();
    await expect.poll(() => list.count(), { timeout: 30_000 }).toBe(Math.min(200, total));
    // The button keeps the focus while more are left, else the line saying all are shown takes it.
    await expect
      .poll(() => page.evaluate(() => document.activeElement?.textContent ?? ""))
      .toMatch(total > 200 ? /^Show \d+ more of / : /^Showing all /);
  }, 60_000);

  it("keeps the chores and members usable: a chore ticks and a member's editor opens", async () => {
    await openSection(page, "Chores");
    const firstToday = page.locator("main [data-today=m0]");
    await firstToday.getByRole("button", { name: "Toggle chore" }).click();
    await expect.poll(() => firstToday.textContent()).toContain("1 / 1 done");

    await openSection(page, "Members");
    await page.locator("main [data-member=m3]").getByRole("button", { name: /^Edit/ }).click();
    await expect.poll(() => page.getByRole("dialog").isVisible()).toBe(true);
    await page.getByRole("button", { name: "Cancel" }).click();
    await screenshot(page, "long-lists-members");

    // Shopping names any member as the adder: the drop-down offers them all once it has the focus.
    await openSection(page, "Shopping");
    const adder = page.getByRole("combobox", { name: "Added by" });
    await adder.focus();
    await expect.poll(() => adder.locator("option").count(), { timeout: 30_000 }).toBe(memberCount + 1);
    await adder.selectOption("m49999");
    await page.getByRole("textbox", { name: "Item" }).fill("Milk");
    await page.getByRole("textbox", { name: "Item" }).press("Enter");
    await expect.poll(() => page.locator("main [data-item]").first().textContent()).toContain("added by Member 49999");
  }, 60_000);
});
