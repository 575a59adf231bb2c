// Members, the weekly schedule and the home dashboard in a real browser.
import type { Locator, Page } from "playwright-core";
import { describe, expect, inject, it } from "vitest";
import { openPage, screenshot, useBrowser, type Viewport } from "./browser";
import { signInWithHousehold, uniqueEmail, type PageHousehold, openSection } from "./session";
import { readOutbox } from "./stack";

useBrowser();

const wide: Viewport = { width: 1280, height: 800 };
const narrow: Viewport = { width: 420, height: 860 };

/** A page signed in through the household server, in a new household or in the one given. */
async function openApp(
  viewport: Viewport,
  join?: PageHousehold,
): Promise<{ page: Page; household: PageHousehold }> {
  const page = await openPage(viewport);
  const { household } = await signInWithHousehold(page, join ? { join: join.invite_code } : {});
  await page.waitForSelector("main [data-section]");
  return { page, household: household ?? join! };
}

/** Chooses a section the way a user would in either layout. */

const dialog = (page: Page) => page.getByRole("dialog");
const memberCards = (page: Page) => page.locator("main ul[aria-label=Members] > li");

async function addMember(
  page: Page,
  name: string,
  options: { role?: string; age?: string; birthDate?: string } = {},
) {
  const first = page.getByRole("button", { name: "Add the first member" });
  if (await first.isVisible()) await first.click();
  else await page.getByRole("button", { name: "Add member" }).click();
  await dialog(page)
    .getByPlaceholder(/^e\.g\. /)
    .fill(name);
  if (options.role) await dialog(page).getByRole("button", { name: options.role, exact: true }).click();
  if (options.age) await dialog(page).getByRole("spinbutton").fill(options.age);
  if (options.birthDate) await dialog(page).locator("input[data-kind=date]").fill(options.birthDate);
  await dialog(page).getByRole("button", { name: "Save" }).click();
  await dialog(page).waitFor({ state: "detached" });
}

async function addActivity(
  page: Page,
  title: string,
  forName: string,
  day: string,
  time: string,
  location = "",
) {
  await page.getByRole("button", { name: "Add activity" }).first().click();
  const box = dialog(page);
  await box.getByPlaceholder("e.g. Taekwondo class").fill(title);
  const [forSelect, daySelect] = [box.getByRole("combobox").nth(0), box.getByRole("combobox").nth(1)];
  await forSelect.selectOption({ label: forName });
  await daySelect.selectOption({ label: day });
  await box.locator("input[data-kind=time]").fill(time);
  if (location) await box.getByPlaceholder("Studio / pool / home").fill(location);
  await box.getByRole("button", { name: "Save" }).click();
  await box.waitFor({ state: "detached" });
}

/** The label ("Mon" ... "Sun") of the browser's local today, and the date n days later as YYYY-MM-DD. */
function browserToday(page: Page) {
  return page.evaluate(() => ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"][new Date().getDay()]);
}

function browserDatePlus(page: Page, days: number, yearsBack: number) {
  return page.evaluate(
    ([d, y]) => {
      const t = new Date();
      // The day d days from today, in the year y years back.
      const at = new Date(t.getFullYear(), t.getMonth(), t.getDate() + d);
      const pad = (n: number) => String(n).padStart(2, "0");
      return `${at.getFullYear() - y}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}`;
    },
    [days, yearsBack] as const,
  );
}

const backgroundOf = (locator: Locator) => locator.evaluate((el) => getComputedStyle(el).backgroundColor);

/** How far each home tile's icon stands below the tile's top edge, by the tile's label. */
async function tileIconOffsets(page: Page): Promise<Record<string, number>> {
  const labels = ["Today's activities", "Open reminders", "Budget this month", "Avg. goal progress"];
  const offsets: Record<string, number> = {};
  for (const label of labels) {
    const tile = page.getByRole("button", { name: new RegExp(`^${label}`) });
    const [tileBox, iconBox] = [await tile.boundingBox(), await tile.locator("svg").boundingBox()];
    if (!tileBox || !iconBox) throw new Error(`the tile ${label} is not drawn`);
    offsets[label] = Math.round(iconBox.y - tileBox.y);
  }
  return offsets;
}

/**
 * Every tile's icon square sits on the tile's 16-pixel top padding (its icon 8 pixels further in),
 * also beside the taller budget tile with its "Spent" line.
 */
async function expectTileIconsAtTop(page: Page) {
  expect(await page.getByText(/^Spent /).isVisible()).toBe(true);
  expect(await tileIconOffsets(page)).toEqual({
    "Today's activities": 24,
    "Open reminders": 24,
    "Budget this month": 24,
    "Avg. goal progress": 24,
  });
}

describe("members", () => {
  it("adds, edits and cancels, and removes only after a yes", async () => {
    const { page } = await openApp(wide);
    await openSection(page, "Members");
    await expect.poll(() => page.getByText("No members yet").isVisible()).toBe(true);

    await addMember(page, "Maya Lee", { role: "Kid", age: "7" });
    expect(await memberCards(page).allTextContents()).toEqual(["MLMaya LeeKid - 7 Yrs"]);

    // Edit, change everything, cancel: nothing changes.
    await memberCards(page).first().getByRole("button", { name: /^Edit / }).click();
    expect(await dialog(page).getByRole("heading").textContent()).toBe("Edit Maya Lee");
    await dialog(page)
      .getByPlaceholder(/^e\.g\. /)
      .fill("Someone else");
    await dialog(page).getByRole("button", { name: "Other", exact: true }).click();
    await dialog(page).getByRole("button", { name: "Cancel" }).click();
    await dialog(page).waitFor({ state: "detached" });
    expect(await memberCards(page).allTextContents()).toEqual(["MLMaya LeeKid - 7 Yrs"]);

    // The question answered no, then yes.
    const questions: string[] = [];
    let answer = false;
    page.on("dialog", (question) => {
      questions.push(question.message());
      void (answer ? question.accept() : question.dismiss());
    });
    await memberCards(page).first().getByRole("button", { name: /^Remove / }).click();
    await expect.poll(() => questions.length).toBe(1);
    expect(await memberCards(page).count()).toBe(1);
    answer = true;
    await memberCards(page).first().getByRole("button", { name: /^Remove / }).click();
    await expect.poll(() => memberCards(page).count()).toBe(0);
    expect(questions).toEqual([
      'Remove this family member? Their items stay but will show as "Family".',
      'Remove this family member? Their items stay but will show as "Family".',
    ]);
    await expect.poll(() => page.getByText("No members yet").isVisible()).toBe(true);
  });

  it("gives the eleventh member the first colour again", async () => {
    const { page } = await openApp(wide);
    await openSection(page, "Members");
    for (let i = 1; i <= 11; i++) await addMember(page, `Person ${i}`);
    // The avatar, not the name beside it, which carries the same tooltip.
    const avatars = memberCards(page).locator("span[title^='Person']");
    expect(await avatars.count()).toBe(11);
    // Indigo (#6366f1) is drawn a shade darker, where its white initials reach 4.5:1.
    expect(await backgroundOf(avatars.nth(0))).toBe("rgb(97, 100, 236)");
    expect(await backgroundOf(avatars.nth(1))).toBe("rgb(236, 72, 153)");
    expect(await backgroundOf(avatars.nth(10))).toBe("rgb(97, 100, 236)");
  });
});

describe("invitations", () => {
  it("sends one that reaches the outbox, and shows the error line when the function refuses", async () => {
    const { page, household } = await openApp(wide);
    await openSection(page, "Members");
    await page.getByRole("button", { name: "Add the first member" }).click();
    const box = dialog(page);
    await box.getByPlaceholder(/^e\.g\. /).fill("Gran");
    const email = box.locator("input[type=email]");
    const send = box.getByRole("button", { name: /Send invite|Sending|Sent!/ });
    expect(await send.isDisabled()).toBe(true);

    const address = uniqueEmail("gran");
    await email.fill(address);
    await send.click();
    await box.locator("p", { hasText: `Invite sent to ${address}.` }).waitFor();
    expect(await send.textContent()).toBe("Sent!");
    // The dialog's live line says it once, while focus stays on the button.
    expect(await box.getByRole("status").textContent()).toBe(`Invite sent to ${address}.`);
    const mails = (await readOutbox(inject("backendUrl"), address)).filter((m) => m.kind === "member-invite");
    expect(mails).toHaveLength(1);
    expect(mails[0].invite_code).toBe(household.invite_code);
    expect(mails[0].text).toContain("Hi Gran,");
    await screenshot(page, "member-editor-invite-sent");

    // The function refuses an address that is none; the member can still be saved.
    await email.fill("not an address");
    expect(await send.textContent()).toBe("Send invite");
    await send.click();
    const error = box.locator("p", { hasText: "Edge Function returned a non-2xx status code" });
    await error.waitFor();
    expect(await box.getByRole("status").textContent()).toBe("Edge Function returned a non-2xx status code");
    expect(await error.evaluate((el) => getComputedStyle(el).color)).toBe("rgb(225, 29, 72)");
    await screenshot(page, "member-editor-invite-refused");
    await box.getByRole("button", { name: "Save" }).click();
    await box.waitFor({ state: "detached" });
    expect(await memberCards(page).allTextContents()).toEqual(["GGranParent"]);
  });
});

describe("schedule and home", () => {
  it("lists the week in order, today's plan on home, and a removed member's activity as Family", async () => {
    const { page, household } = await openApp(wide);
    const today = await browserToday(page);
    await openSection(page, "Members");
    await addMember(page, "Maya Lee", {
      role: "Kid",
      age: "8",
      birthDate: await browserDatePlus(page, 0, 8),
    });
    await addMember(page, "Sam Lee", { birthDate: await browserDatePlus(page, 12, 40) });
    await addMember(page, "Grandpa Joe", { role: "Other", birthDate: await browserDatePlus(page, 31, 72) });

    await openSection(page, "Schedule");
    await addActivity(page, "Piano", "Maya Lee", today, "13:30", "Music school");
    await addActivity(page, "Reading", "Sam Lee", today, "");
    await addActivity(page, "Swimming", "Maya Lee", today, "08:00", "Pool");
    await addActivity(page, "Football", "Sam Lee", today === "Sat" ? "Sun" : "Sat", "10:00");
    const todayCard = page.locator("[data-day].ring-2");
    expect(await todayCard.locator("h2").textContent()).toBe(`${today}Today`);
    expect(await todayCard.locator("[data-activity] p:first-of-type").allTextContents()).toEqual([
      "Reading",
      "Swimming",
      "Piano",
    ]);
    expect(await todayCard.locator("[data-activity]").nth(1).textContent()).toContain("8:00 am • Pool");
    // Seven narrow columns: the time and place wrap instead of losing the place.
    const pianoWhen = todayCard.getByText("1:30 pm • Music school", { exact: true });
    expect(await pianoWhen.evaluate((el) => el.scrollWidth <= el.clientWidth)).toBe(true);
    await screenshot(page, "schedule-wide");

    await openSection(page, "Home");
    const plan = page.getByRole("region", { name: "Today's plan" });
    const rows = plan.locator("li");
    expect(await rows.allTextContents()).toEqual([
      "-SLReadingSam Lee",
      "8:00 amMLSwimmingMaya Lee - Pool",
      "1:30 pmMLPianoMaya Lee - Music school",
    ]);
    expect(await page.getByRole("button", { name: /Today's activities/ }).textContent()).toContain("3");
    const birthdays = page.getByRole("region", { name: "Upcoming birthdays" });
    expect(await birthdays.locator("li").allTextContents()).toEqual([
      "MLMaya LeeToday! - turning 8",
      "SLSam LeeIn 12 days - turning 40",
    ]);
    expect(await page.getByText("3 members - 4 activities - 0 goals").isVisible()).toBe(true);
    const banner = page.locator("main section").filter({ has: page.getByRole("heading", { name: "Kinnest" }) });
    expect(await banner.evaluate((el) => getComputedStyle(el).boxShadow)).toContain("0px 10px 25px");
    await expectTileIconsAtTop(page);
    await screenshot(page, "home-wide");

    // Remove Sam: the reading stays, as the family's, with the "?" avatar.
    page.on("dialog", (question) => void question.accept());
    await openSection(page, "Members");
    await screenshot(page, "members-wide");
    await memberCards(page).nth(1).getByRole("button", { name: /^Remove / }).click();
    await expect.poll(() => memberCards(page).count()).toBe(2);
    await openSection(page, "Home");
    expect(await rows.first().textContent()).toBe("-?ReadingFamily");
    await openSection(page, "Schedule");
    const reading = todayCard.locator("[data-activity]").first();
    expect(await reading.textContent()).toBe("?ReadingFamily");
    // Its editor names no member until one is picked.
    await reading.hover();
    await reading.getByRole("button", { name: /^Edit / }).click();
    const forSelect = dialog(page).getByRole("combobox").first();
    expect(await forSelect.evaluate((select: HTMLSelectElement) => select.selectedIndex)).toBe(-1);
    await dialog(page).getByRole("button", { name: "Close" }).click();
    await dialog(page).waitFor({ state: "detached" });

    // The three screens in the narrow layout, on another device of the household.
    const { page: small } = await openApp(narrow, household);
    await small.getByText("Swimming").waitFor();
    await expectTileIconsAtTop(small);
    await screenshot(small, "home-narrow");
    await openSection(small, "Schedule");
    await screenshot(small, "schedule-narrow");
    await openSection(small, "Members");
    await screenshot(small, "members-narrow");
    await small.getByRole("button", { name: "Add member" }).click();
    await screenshot(small, "member-editor-narrow");
  });
});
