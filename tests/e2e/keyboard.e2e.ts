// The whole page by keyboard alone, in the narrow layout: sign in with the code, create a household,
// add a member and an activity, open sections from the drawer and the "More" sheet, remove a record.
// After every action focus is somewhere on purpose, never on the page body.
import type { Page } from "playwright-core";
import { describe, expect, inject, it } from "vitest";
import { openPage, useBrowser } from "./browser";
import { uniqueEmail } from "./session";
import { latestSignInMail } from "./stack";

useBrowser();

/** What has focus: its role-ish tag, its name and text, or "body". */
async function focused(page: Page): Promise<string> {
  return page.evaluate(() => {
    const element = document.activeElement;
    if (!element || element === document.body) return "body";
    const name = element.getAttribute("aria-label") ?? element.getAttribute("placeholder") ?? "";
    return `${element.tagName.toLowerCase()} ${name} ${(element.textContent ?? "").trim()}`.trim();
  });
}

async function expectFocusOnPurpose(page: Page): Promise<string> {
  const where = await focused(page);
  expect(where).not.toBe("body");
  return where;
}

/** Presses Tab (or Shift+Tab) until focus is on what `matches` accepts. */
async function tabTo(page: Page, matches: RegExp, backwards = false): Promise<void> {
  for (let i = 0; i < 80; i++) {
    if (matches.test(await focused(page))) return;
    await page.keyboard.press(backwards ? "Shift+Tab" : "Tab");
  }
  throw new Error(`never reached ${matches} by Tab; focus is on ${await focused(page)}`);
}

/** Every section: its name in the navigation, the heading it opens on, where it sits at narrow width. */
const sections: { label: string; heading: string; narrow: "bottom-bar" | "more-sheet" }[] = [
  { label: "Home", heading: "Kinnest", narrow: "bottom-bar" },
  { label: "Calendar", heading: "Calendar", narrow: "bottom-bar" },
  { label: "Schedule", heading: "Activities", narrow: "more-sheet" },
  { label: "Chores", heading: "Chores", narrow: "bottom-bar" },
  { label: "Shopping", heading: "Shopping", narrow: "bottom-bar" },
  { label: "Finances", heading: "Finances", narrow: "more-sheet" },
  { label: "Goals", heading: "Goals", narrow: "more-sheet" },
  { label: "Education", heading: "Education", narrow: "more-sheet" },
  { label: "Reminders", heading: "Reminders", narrow: "more-sheet" },
  { label: "Members", heading: "Members", narrow: "more-sheet" },
];

const navButton = (label: string) => new RegExp(`^(button|a)\\s+${label}$`);

/** Signs in with the code and creates a household, by keyboard; ends on Home. */
async function signInAndSetUp(page: Page, who: string): Promise<void> {
  const email = uniqueEmail(who);
  await page.getByPlaceholder("you@example.com").waitFor();
  await page.keyboard.type(email);
  await page.keyboard.press("Enter");
  await expect.poll(() => focused(page)).toContain("6-digit code");
  const { code } = await latestSignInMail(inject("backendUrl"), email);
  await page.keyboard.type(code);
  await page.keyboard.press("Enter");
  await expect.poll(() => focused(page)).toContain("The Tavrenne family");
  await page.keyboard.type("The Walking family");
  await page.keyboard.press("Enter");
  await page.waitForSelector("main [data-section]");
  await expect.poll(() => heading(page)).toBe("Kinnest");
}

const heading = (page: Page) => page.evaluate(() => document.activeElement?.tagName === "H1" && document.activeElement.textContent);

describe("by keyboard alone", () => {
  it("signs in, sets up, adds, navigates and removes without focus falling to the page", async () => {
    const page = await openPage({ width: 390, height: 844 });
    const email = uniqueEmail("keys");

    // Sign in: the address field has focus from the start; Enter sends, focus moves to the code.
    await page.getByPlaceholder("you@example.com").waitFor();
    expect(await focused(page)).toContain("you@example.com");
    await page.keyboard.type(email);
    await page.keyboard.press("Enter");
    await page.getByText("Check your inbox").waitFor();
    await expect.poll(() => focused(page)).toContain("6-digit code");
    const { code } = await latestSignInMail(inject("backendUrl"), email);
    await page.keyboard.type(code);
    await page.keyboard.press("Enter");

    // Set-up: the household name has focus; the tabs answer the arrow keys.
    await page.getByText("Signed in as").waitFor();
    await expect.poll(() => focused(page)).toContain("The Tavrenne family");
    await tabTo(page, /^button\s+Create household$/, true);
    await page.keyboard.press("ArrowRight");
    expect(await focused(page)).toContain("Join with code");
    await page.keyboard.press("ArrowLeft");
    await tabTo(page, /The Tavrenne family/);
    await page.keyboard.type("The Keyboard family");
    await page.keyboard.press("Enter");
    await page.waitForSelector("main [data-section]");
    await expect.poll(() => heading(page)).toBe("Kinnest");

    // The drawer: a modal dialog; Escape gives focus back to its button.
    await tabTo(page, /Toggle navigation/, true);
    await page.keyboard.press("Enter");
    await page.locator("[data-frame=drawer]").waitFor();
    expect(await page.evaluate(() => !!document.activeElement?.closest("[data-frame=drawer]"))).toBe(true);
    await page.keyboard.press("Escape");
    await page.locator("[data-frame=drawer]").waitFor({ state: "detached" });
    expect(await focused(page)).toContain("Toggle navigation");

    // Members from the drawer; the first member added in its dialog.
    await page.keyboard.press("Enter");
    await page.locator("[data-frame=drawer]").waitFor();
    await tabTo(page, /^button\s+Members$/);
    await page.keyboard.press("Enter");
    await expect.poll(() => heading(page)).toBe("Members");
    await tabTo(page, /Add the first member/);
    await page.keyboard.press("Enter");
    await page.getByRole("dialog").waitFor();
    expect(await focused(page)).toContain("e.g. Maya");
    await page.keyboard.type("Maya Lee");
    await tabTo(page, /^button\s+Save$/);
    await page.keyboard.press("Enter");
    await page.getByRole("dialog").waitFor({ state: "detached" });
    expect(await expectFocusOnPurpose(page)).toContain("Add member");

    // The schedule from the More sheet; an activity added and removed.
    await tabTo(page, /^button\s+More$/);
    await page.keyboard.press("Space");
    await page.locator("[data-frame=sheet]").waitFor();
    await tabTo(page, /^button\s+Schedule$/);
    await page.keyboard.press("Enter");
    await expect.poll(() => heading(page)).toBe("Activities");
    await tabTo(page, /Add activity/);
    await page.keyboard.press("Enter");
    await page.getByRole("dialog").waitFor();
    await page.keyboard.type("Swimming");
    await tabTo(page, /^button\s+Save$/);
    await page.keyboard.press("Enter");
    await page.getByRole("dialog").waitFor({ state: "detached" });
    await expectFocusOnPurpose(page);
    await tabTo(page, /Remove Swimming/);
    await page.keyboard.press("Enter");
    await page.getByText("No activities yet").waitFor();
    expect(await expectFocusOnPurpose(page)).toContain("Add activity");

    // Removing the member asks first (the desktop's question); focus stays on purpose after it.
    page.once("dialog", (question) => void question.accept());
    await tabTo(page, /^button\s+More$/);
    await page.keyboard.press("Enter");
    await tabTo(page, /^button\s+Members$/);
    await page.keyboard.press("Enter");
    await expect.poll(() => heading(page)).toBe("Members");
    await tabTo(page, /Remove Maya Lee/);
    await page.keyboard.press("Enter");
    await page.getByText("No members yet").waitFor();
    expect(await expectFocusOnPurpose(page)).toContain("Add member");
  });

  it("opens every section from the drawer, the sheet and the side bar, and removes a shopping item", async () => {
    const page = await openPage({ width: 390, height: 844 });
    await signInAndSetUp(page, "walk");

    // Narrow: every section from the drawer, focus on its heading each time (Home, the one open, last).
    for (const { label, heading: title } of [...sections.slice(1), sections[0]]) {
      await tabTo(page, /Toggle navigation/, true);
      await page.keyboard.press("Enter");
      await page.locator("[data-frame=drawer]").waitFor();
      await expectFocusOnPurpose(page);
      await tabTo(page, navButton(label));
      await page.keyboard.press("Enter");
      await page.locator("[data-frame=drawer]").waitFor({ state: "detached" });
      await expect.poll(() => heading(page), { message: `${label} from the drawer` }).toBe(title);
    }

    // Narrow: the sheet's sections from "More"; Escape closes it and gives focus back to "More".
    for (const { label, heading: title } of sections.filter((section) => section.narrow === "more-sheet")) {
      await tabTo(page, /^button\s+More$/);
      await page.keyboard.press("Enter");
      await page.locator("[data-frame=sheet]").waitFor();
      await expectFocusOnPurpose(page);
      await tabTo(page, navButton(label));
      await page.keyboard.press("Enter");
      await page.locator("[data-frame=sheet]").waitFor({ state: "detached" });
      await expect.poll(() => heading(page), { message: `${label} from the sheet` }).toBe(title);
    }
    await tabTo(page, /^button\s+More$/);
    await page.keyboard.press("Enter");
    await page.locator("[data-frame=sheet]").waitFor();
    await page.keyboard.press("Escape");
    await page.locator("[data-frame=sheet]").waitFor({ state: "detached" });
    expect(await focused(page)).toContain("More");

    // Wide: every section from the side bar, which stands before the page in the Tab order.
    await page.setViewportSize({ width: 1280, height: 860 });
    await page.locator("[data-frame=drawer], [data-frame=sheet]").first().waitFor({ state: "detached" });
    for (const { label, heading: title } of sections) {
      await tabTo(page, navButton(label), true);
      await page.keyboard.press("Enter");
      await expect.poll(() => heading(page), { message: `${label} from the side bar` }).toBe(title);
    }

    // Shopping: two items added from the item field, removed again; focus goes to the item left,
    // then back to the field.
    await tabTo(page, navButton("Shopping"), true);
    await page.keyboard.press("Enter");
    await expect.poll(() => heading(page)).toBe("Shopping");
    await tabTo(page, /^input Item/);
    for (const item of ["Milk", "Bread"]) {
      await page.keyboard.type(item);
      await page.keyboard.press("Enter");
      await page.locator("[data-item]", { hasText: item }).waitFor();
      await expectFocusOnPurpose(page);
    }
    await tabTo(page, /Remove Milk/);
    await page.keyboard.press("Enter");
    await page.locator("[data-item]", { hasText: "Milk" }).waitFor({ state: "detached" });
    expect(await page.evaluate(() => document.activeElement?.closest("[data-item]")?.textContent ?? "")).toContain("Bread");
    await tabTo(page, /Remove Bread/);
    await page.keyboard.press("Enter");
    await page.getByText("The list is empty").waitFor();
    expect(await expectFocusOnPurpose(page)).toMatch(/^input Item/);
  });
});
