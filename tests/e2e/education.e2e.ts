// The education section in a real browser: a child's four tabs filled through their editors on one
// device and seen on another device of the household.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { openPage, screenshot, useBrowser, type Viewport } from "./browser";
import { signInWithHousehold, type PageHousehold } from "./session";

useBrowser();

const wide: Viewport = { width: 1280, height: 800 };
const narrow: Viewport = { width: 420, height: 860 };

const kids = [
  { id: "kid-maya", name: "Maya", role: "kid", age: "9", color: "#ec4899" },
  { id: "kid-theo", name: "Theo", role: "kid", age: "6", color: "#10b981" },
  { id: "mum", name: "Mum", role: "parent", age: "", color: "#6366f1" },
];

/** A page signed in with the family's members in its first document, or joining the household given. */
async function openApp(
  viewport: Viewport,
  join?: PageHousehold,
): Promise<{ page: Page; household: PageHousehold }> {
  const storage = join ? undefined : { "kinnest.v1": JSON.stringify({ members: kids }) };
  const page = await openPage(viewport, { storage });
  const { household } = await signInWithHousehold(page, join ? { join: join.invite_code } : {});
  await page.waitForSelector("main [data-section]");
  return { page, household: household ?? join! };
}

async function goToEducation(page: Page): Promise<void> {
  const sidebar = page.locator("[data-frame=sidebar]");
  if (await sidebar.isVisible()) {
    await sidebar.getByRole("button", { name: "Education", exact: true }).click();
  } else {
    await page.getByRole("button", { name: "More" }).click();
    await page.locator("[data-frame=sheet]").getByRole("button", { name: "Education", exact: true }).click();
  }
  await page.getByRole("tab", { name: "Subjects" }).waitFor();
}

const dialog = (page: Page) => page.getByRole("dialog");

async function saveDialog(page: Page): Promise<void> {
  await dialog(page).getByRole("button", { name: "Save" }).click();
  await dialog(page).waitFor({ state: "detached" });
}

/** The browser's local date `days` from today, YYYY-MM-DD. */
function browserDate(page: Page, days: number): Promise<string> {
  return page.evaluate((d) => {
    const t = new Date();
    const at = new Date(t.getFullYear(), t.getMonth(), t.getDate() + d);
    const pad = (n: number) => String(n).padStart(2, "0");
    return `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}`;
  }, days);
}

describe("education", () => {
  it("fills a child's subjects, homework, grades and reading, seen on the household's other device", async () => {
    const { page, household } = await openApp(wide);
    await goToEducation(page);
    expect(await page.locator("main h1 + p").textContent()).toBe("Tracking Maya");
    await screenshot(page, "education-subjects-empty");

    // Subjects.
    for (const [name, colour] of [["Math", "Emerald"], ["Reading", "Amber"]]) {
      await page.getByRole("button", { name: "Subject", exact: true }).click();
      expect(await dialog(page).getByRole("heading").textContent()).toBe("New subject");
      await dialog(page).getByPlaceholder("Math, Reading, Science…").fill(name);
      await dialog(page).getByRole("button", { name: colour }).click();
      await saveDialog(page);
    }

    // Homework: one late, one due today, one without a date.
    await page.getByRole("tab", { name: "Homework" }).click();
    const addHomework = async (title: string, subject: string, due: string) => {
      await page.getByRole("button", { name: "Homework", exact: true }).click();
      await dialog(page).getByPlaceholder("e.g. Chapter 5 problems").fill(title);
      await dialog(page).getByRole("combobox").selectOption({ label: subject });
      if (due) await dialog(page).locator("input[data-kind=date]").fill(due);
      await saveDialog(page);
    };
    await addHomework("Fractions sheet", "Math", await browserDate(page, -1));
    await addHomework("Chapter 3", "Reading", await browserDate(page, 0));
    await addHomework("Spelling list", "Reading", "");
    const rows = page.locator("[data-homework]");
    await expect.poll(() => rows.count()).toBe(3);
    expect(await rows.locator("p:first-child").allTextContents()).toEqual([
      "Spelling list",
      "Fractions sheet",
      "Chapter 3",
    ]);
    expect(await page.locator("[data-overdue]").count()).toBe(1);
    expect(await rows.nth(1).locator("[data-overdue]").evaluate((el) => getComputedStyle(el).color)).toBe(
      "rgb(225, 29, 72)",
    );
    await screenshot(page, "education-homework");

    // Grades: 18 of 20 and 7 of 10 in Math average 80.
    await page.getByRole("tab", { name: "Grades" }).click();
    const addGrade = async (label: string, score: string, max: string, date: string) => {
      await page.getByRole("button", { name: "Grade", exact: true }).click();
      expect(await dialog(page).getByRole("heading").textContent()).toBe("Record grade");
      await dialog(page).getByPlaceholder('e.g. "Test 1", "Quiz"').fill(label);
      const [scoreBox, maxBox] = [dialog(page).getByRole("spinbutton").nth(0), dialog(page).getByRole("spinbutton").nth(1)];
      await scoreBox.fill(score);
      await maxBox.fill(max);
      await dialog(page).locator("input[data-kind=date]").fill(date);
      await saveDialog(page);
    };
    await addGrade("Test 1", "18", "20", "2026-03-02");
    await addGrade("Quiz", "7", "10", "2026-03-09");
    expect(await page.locator("tbody tr td:nth-child(4)").allTextContents()).toEqual(["7 / 10 (70%)", "18 / 20 (90%)"]);
    await screenshot(page, "education-grades");

    // Reading.
    await page.getByRole("tab", { name: "Reading" }).click();
    await page.getByRole("button", { name: "Book", exact: true }).click();
    await dialog(page).getByRole("textbox").nth(0).fill("Matilda");
    await dialog(page).getByRole("textbox").nth(1).fill("Roald Dahl");
    await dialog(page).getByRole("slider").fill("40");
    expect(await dialog(page).getByText("Progress (40%)").isVisible()).toBe(true);
    await saveDialog(page);
    expect(await page.locator("[data-book]").textContent()).toBe("MatildaRoald Dahl • reading40% read");
    await screenshot(page, "education-reading");

    await page.getByRole("tab", { name: "Subjects" }).click();
    const subjectCards = page.locator("[data-subject]");
    expect(await subjectCards.allTextContents()).toEqual([
      "MathAvg 80% • 1 open task",
      "ReadingNo grades yet • 2 open tasks",
    ]);
    await screenshot(page, "education-subjects");

    // Another device of the household, a narrow window, gets all of it, and its tick reaches the first.
    const { page: other } = await openApp(narrow, household);
    await goToEducation(other);
    await expect.poll(() => other.locator("[data-subject]").allTextContents()).toEqual([
      "MathAvg 80% • 1 open task",
      "ReadingNo grades yet • 2 open tasks",
    ]);
    await screenshot(other, "education-subjects-narrow");
    await other.getByRole("tab", { name: "Reading" }).click();
    expect(await other.locator("[data-book]").textContent()).toBe("MatildaRoald Dahl • reading40% read");
    await other.getByRole("tab", { name: "Grades" }).click();
    // The table scrolls sideways inside its card instead of widening the page.
    expect(await other.evaluate(() => document.documentElement.scrollWidth <= innerWidth)).toBe(true);
    await screenshot(other, "education-grades-narrow");
    await other.getByRole("tab", { name: "Homework" }).click();
    await other.getByRole("checkbox", { name: "Fractions sheet" }).click();
    // The tick travels through the household server: allow it the time a sync round takes.
    await expect
      .poll(() => subjectCards.first().textContent(), { timeout: 15_000 })
      .toBe("MathAvg 80% • 0 open tasks");

    // The other child has none of Maya's records.
    await page.getByRole("button", { name: /Theo/ }).click();
    expect(await page.locator("main h1 + p").textContent()).toBe("Tracking Theo");
    expect(await page.getByText("No subjects yet").isVisible()).toBe(true);
  });
});
