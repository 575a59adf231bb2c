// Reminders, chores and the shopping list in chromium, signed in through the household server, with two
// devices of one household: a reminder notified while Home is shown, chores and items syncing, and the
// question before purchased items are cleared.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { appUrl, openPage, screenshot, useBrowser, type Viewport } from "./browser";
import { signInWithHousehold, type PageHousehold, openSection } from "./session";

useBrowser();

const wide: Viewport = { width: 1280, height: 800 };
const narrow: Viewport = { width: 420, height: 860 };

/**
 * Records the notifications the page shows (title, body, tag) in window.shownNotifications, then lets
 * the browser show them.
 */
function recordNotifications(page: Page) {
  return page.addInitScript(() => {
    const Real = window.Notification;
    const shown: Array<{ title: string; body?: string; tag?: string }> = [];
    const objects: Notification[] = [];
    Object.assign(window, { shownNotifications: shown, notificationObjects: objects });
    class Recorded extends Real {
      constructor(title: string, options?: NotificationOptions) {
        super(title, options);
        shown.push({ title, body: options?.body, tag: options?.tag });
        objects.push(this);
      }
    }
    window.Notification = Recorded as typeof Notification;
  });
}

const shownNotifications = (page: Page) =>
  page.evaluate(() => (window as unknown as { shownNotifications: unknown[] }).shownNotifications);

/** Two devices of one new household, the second joined with the first's invite code. */
async function twoDevices(viewport: Viewport = wide): Promise<{ a: Page; b: Page; household: PageHousehold }> {
  const a = await openPage(viewport);
  const { household } = await signInWithHousehold(a);
  const b = await openPage(viewport);
  await signInWithHousehold(b, { join: household!.invite_code });
  return { a, b, household: household! };
}


const dialog = (page: Page) => page.getByRole("dialog");

async function addMember(page: Page, name: string) {
  await openSection(page, "Members");
  const first = page.getByRole("button", { name: "Add the first member" });
  if (await first.isVisible()) await first.click();
  else await page.getByRole("button", { name: "Add member" }).click();
  await dialog(page).getByPlaceholder(/^e\.g\. /).fill(name);
  await dialog(page).getByRole("button", { name: "Save" }).click();
  await dialog(page).waitFor({ state: "detached" });
}

/** The browser's local date and time, to the minute, `minutes` from now, as a date-and-time box takes it. */
const localMinute = (page: Page, minutes: number) =>
  page.evaluate((m) => {
    const t = new Date(Date.now() + m * 60_000);
    const pad = (n: number) => String(n).padStart(2, "0");
    return `${t.getFullYear()}-${pad(t.getMonth() + 1)}-${pad(t.getDate())}T${pad(t.getHours())}:${pad(t.getMinutes())}`;
  }, minutes);

async function addReminder(page: Page, title: string, when: string) {
  await openSection(page, "Reminders");
  await page.getByRole("button", { name: "Add reminder" }).click();
  await dialog(page).getByPlaceholder('e.g. "Pay water bill"').fill(title);
  // "When" is a date box and a time box.
  const [date, time] = when.split("T");
  await dialog(page).locator("[data-kind=datetime] input[data-kind=date]").fill(date);
  await dialog(page).locator("[data-kind=datetime] input[data-kind=time]").fill(time);
  await dialog(page).getByRole("button", { name: "Save" }).click();
  await dialog(page).waitFor({ state: "detached" });
}

describe("reminders", () => {
  it("notifies a due reminder once on the device that shows Home, and opens Reminders from the notification", async () => {
    const a = await openPage(wide);
    const { household } = await signInWithHousehold(a);
    const b = await openPage(wide, { path: null });
    await b.context().grantPermissions(["notifications"]);
    await recordNotifications(b);
    await b.goto(appUrl("/"));
    await b.waitForSelector("#root > *");
    await signInWithHousehold(b, { join: household!.invite_code });
    await addMember(a, "Ann");
    await openSection(b, "Home");

    // Due at the start of this minute: inside the five minutes when it reaches the other device.
    const due = await localMinute(a, 0);
    await addReminder(a, "Pay water bill", due);
    await expect.poll(() => shownNotifications(b), { timeout: 20_000 }).toHaveLength(1);
    const [notice] = (await shownNotifications(b)) as Array<{ title: string; body: string; tag: string }>;
    expect(notice.title).toBe("Pay water bill");
    expect(notice.body).toMatch(/^Ann • [A-Z][a-z]{2} \d{1,2}, \d{1,2}:\d{2} [AP]M$/);
    expect(await b.locator("main h1").textContent()).toBe("Kinnest");

    // Visiting Reminders and coming back notifies nothing more, nor does the run after the next change
    // that arrives from the other device.
    await openSection(b, "Reminders");
    await openSection(b, "Home");
    await addMember(a, "Bo");
    await openSection(b, "Members");
    await b.getByText("Bo", { exact: true }).first().waitFor();
    expect(await shownNotifications(b)).toHaveLength(1);

    // The user clicks the notification: the device shows Reminders, with the reminder overdue in rose.
    await b.evaluate(() => {
      const [shown] = (window as unknown as { notificationObjects: Notification[] }).notificationObjects;
      shown.onclick?.(new Event("click"));
    });
    await expect.poll(() => b.locator("main h1").textContent()).toBe("Reminders");
    await b.locator("[data-reminder] .text-rose-600").first().waitFor();
    expect(await b.locator("[data-reminder]").first().textContent()).toContain("Pay water bill");
  });
});

/** Screenshots of the section shown, wide and then narrow. */
async function screenshots(page: Page, name: string) {
  await page.setViewportSize(wide);
  await screenshot(page, `${name}-wide`);
  await page.setViewportSize(narrow);
  await screenshot(page, `${name}-narrow`);
  await page.setViewportSize(wide);
}

describe("chores", () => {
  it("ticked on one device show ticked, with the points and the flame, on the other", async () => {
    const { a, b } = await twoDevices();
    await addMember(a, "Ann");
    await addMember(a, "Bo");
    await openSection(a, "Chores");
    await a.getByRole("button", { name: "Add chore" }).first().click();
    await dialog(a).getByPlaceholder('e.g. "Make the bed"').fill("Make the bed");
    await dialog(a).getByRole("spinbutton").fill("2");
    await dialog(a).getByPlaceholder("Any tips or steps").fill("Pillows on top");
    await dialog(a).getByRole("button", { name: "Save" }).click();
    await dialog(a).waitFor({ state: "detached" });
    await a.getByRole("button", { name: "Add chore" }).first().click();
    await dialog(a).getByPlaceholder('e.g. "Make the bed"').fill("Take out the trash");
    await dialog(a).getByRole("combobox").selectOption({ label: "Bo" });
    await dialog(a).getByRole("button", { name: "Weekly" }).click();
    for (const day of ["Mon", "Tue", "Wed", "Thu", "Fri"]) await dialog(a).getByRole("button", { name: day, exact: true }).click();
    await dialog(a).getByRole("button", { name: "Save" }).click();
    await dialog(a).waitFor({ state: "detached" });
    expect(await a.locator("[data-chore]").nth(1).textContent()).toContain("Sat, Sun • 1 pt");

    await openSection(b, "Chores");
    const annToday = (page: Page) => page.locator("[data-today]").filter({ hasText: "Ann" });
    await annToday(b).getByText("Make the bed").waitFor();
    await annToday(a).getByRole("button", { name: "Toggle chore" }).click();

    await expect.poll(() => annToday(b).getByRole("button", { name: "Toggle chore" }).getAttribute("aria-pressed")).toBe("true");
    expect(await annToday(b).textContent()).toContain("1 / 1 done");
    const leader = b.locator("[data-leader]").first();
    expect(await leader.textContent()).toContain("Ann");
    expect(await leader.textContent()).toContain("2 pts");
    expect(await leader.locator("[data-streak]").textContent()).toBe("🔥 1d");
    await screenshots(b, "chores");

    // Unticked on the second device: the first loses the tick and the points.
    await annToday(b).getByRole("button", { name: "Toggle chore" }).click();
    await expect.poll(() => annToday(a).getByRole("button", { name: "Toggle chore" }).getAttribute("aria-pressed")).toBe("false");
    expect(await a.locator("[data-leader]").first().textContent()).toContain("0 pts");
  });
});

describe("shopping", () => {
  it("an item added on one device appears on the other; Clear purchased asks, refused and then confirmed", async () => {
    const { a, b } = await twoDevices();
    await addMember(a, "Ann");
    await openSection(a, "Shopping");
    await openSection(b, "Shopping");
    const box = (page: Page) => page.getByPlaceholder('Add an item — e.g. "Milk", "Diapers", "Toilet paper"');
    await box(a).fill("  Milk  ");
    await box(a).press("Enter");
    await box(a).fill("Dog food");
    await a.getByRole("combobox", { name: "Category" }).selectOption({ label: "🐾 Pets" });
    await a.getByRole("button", { name: "Add", exact: true }).click();
    expect(await box(a).inputValue()).toBe("");

    const milk = (page: Page) => page.locator("[data-group=groceries] [data-item]").filter({ hasText: "Milk" });
    await milk(b).waitFor();
    expect(await milk(b).textContent()).toContain("added by Ann");
    expect(await b.locator("[data-group=pets] h2").textContent()).toContain("PETS (1)");

    await milk(b).getByRole("button", { name: "Mark purchased" }).click();
    const clear = a.getByRole("button", { name: "Clear purchased" });
    await clear.waitFor();
    expect(await a.locator("[data-purchased] summary").textContent()).toBe("Purchased (1)");
    await screenshots(a, "shopping");

    const questions: string[] = [];
    let answer = false;
    a.on("dialog", (question) => {
      questions.push(question.message());
      void (answer ? question.accept() : question.dismiss());
    });
    await clear.click();
    await expect.poll(() => questions).toEqual(["Remove all checked items?"]);
    expect(await a.locator("[data-purchased] summary").textContent()).toBe("Purchased (1)");
    answer = true;
    await clear.click();
    await expect.poll(() => a.locator("[data-purchased]").count()).toBe(0);
    expect(await clear.count()).toBe(0);
    await expect.poll(() => b.locator("[data-item]").allTextContents()).toEqual([expect.stringContaining("Dog food")]);
  });
});

describe("screens", () => {
  it("draws Reminders wide and narrow", async () => {
    const { a } = await twoDevices();
    await addMember(a, "Ann");
    await addReminder(a, "Pay water bill", await localMinute(a, 90));
    await addReminder(a, "Dentist for Bo", await localMinute(a, -120));
    await addReminder(a, "Return library books", await localMinute(a, 60 * 26));
    await a.locator("[data-reminder]").filter({ hasText: "Return library books" }).getByRole("button", { name: "Mark done" }).click();
    await a.getByText("Recently done").waitFor();
    await screenshots(a, "reminders");
  });
});
