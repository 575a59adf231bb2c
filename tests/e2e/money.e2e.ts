// Finances and goals in a real browser, signed in: the month's figures and bars, the category
// question, recurring copies on two devices, the exported file, and goals shared between devices.
import { readFile } from "node:fs/promises";
import type { Page } from "playwright-core";
import { describe, expect, inject, it } from "vitest";
import { openPage, screenshot, useBrowser, type Viewport } from "./browser";
import { signInWithHousehold, type PageHousehold, openSection } from "./session";

useBrowser();

const wide: Viewport = { width: 1280, height: 800 };
const narrow: Viewport = { width: 420, height: 860 };

/** A page signed in through the household server, in a new household or in the one given. */
async function openApp(viewport: Viewport, join?: PageHousehold): Promise<{ page: Page; household: PageHousehold }> {
  const page = await openPage(viewport);
  const { household } = await signInWithHousehold(page, join ? { join: join.invite_code } : {});
  return { page, household: household ?? join! };
}

/** Chooses a section the way a user would in either layout. */

const dialog = (page: Page) => page.getByRole("dialog");


/** Today on the browser's local calendar, YYYY-MM-DD. */
function localToday(page: Page): Promise<string> {
  return page.evaluate(() => {
    const d = new Date();
    const pad = (n: number) => String(n).padStart(2, "0");
    return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
  });
}

async function editCategory(page: Page, name: string, budget: string): Promise<void> {
  await page.locator("[data-category]", { hasText: name }).getByRole("button", { name: /^Edit category/ }).click();
  await dialog(page).getByRole("spinbutton").fill(budget);
  await dialog(page).getByRole("button", { name: "Save" }).click();
  await dialog(page).waitFor({ state: "detached" });
}

interface NewTransaction {
  type?: "Expense" | "Income";
  amount: string;
  date?: string;
  category?: string;
  note?: string;
  recurring?: "Weekly" | "Monthly" | "Yearly";
}

async function addTransaction(page: Page, t: NewTransaction): Promise<void> {
  await page.getByRole("button", { name: "Transaction", exact: true }).click();
  const d = dialog(page);
  await d.getByText("New transaction").waitFor();
  if (t.type) await d.getByRole("button", { name: t.type, exact: true }).click();
  await d.getByRole("spinbutton").fill(t.amount);
  if (t.date) await d.locator("input[data-kind=date]").fill(t.date);
  if (t.category) await d.getByRole("combobox").first().selectOption({ label: t.category });
  if (t.note) await d.getByPlaceholder("e.g. Weekly groceries").fill(t.note);
  if (t.recurring) await d.getByRole("button", { name: t.recurring, exact: true }).click();
  await d.getByRole("button", { name: "Save" }).click();
  await d.waitFor({ state: "detached" });
}

const figure = (page: Page, name: string) => page.locator(`[data-figure=${name}]`);

async function barOf(page: Page, category: string): Promise<{ width: string; color: string }> {
  return page
    .locator("[data-category]", { hasText: category })
    .locator("[data-bar]")
    .evaluate((bar: HTMLElement) => ({ width: bar.style.width, color: getComputedStyle(bar).backgroundColor }));
}

interface StoredRow {
  state: { finances: { transactions: Array<Record<string, unknown>> }; goals: Array<Record<string, unknown>> };
  updated_by: string;
}

/** The household's stored row, read with the page's own session. */
async function storedRow(page: Page, householdId: string): Promise<StoredRow> {
  return page.evaluate(
    async ([backendUrl, anonKey, id]) => {
      const key = Object.keys(localStorage).find((k) => k.endsWith("-auth-token"));
      const session = JSON.parse(localStorage.getItem(key ?? "") ?? "{}") as { access_token?: string };
      const answer = await fetch(`${backendUrl}/rest/v1/household_state?household_id=eq.${id}&select=state,updated_by`, {
        headers: { apikey: anonKey, Authorization: `Bearer ${session.access_token}` },
      });
      const rows = (await answer.json()) as StoredRow[];
      return rows[0];
    },
    [inject("backendUrl"), inject("anonKey"), householdId] as const,
  );
}

async function storedDocument(page: Page, householdId: string): Promise<StoredRow["state"]> {
  return (await storedRow(page, householdId))?.state;
}

describe("finances", () => {
  it("shows the month's income, spending and net, each category against its budget", async () => {
    const { page } = await openApp(wide);
    await openSection(page, "Finances");
    const today = await localToday(page);
    const month = today.slice(0, 7);
    await expect.poll(() => page.locator("main p", { hasText: /^Budget for / }).textContent()).toMatch(/^Budget for \w+ \d{4}$/);
    expect(await page.getByText("No transactions yet this month.").isVisible()).toBe(true);

    await editCategory(page, "Groceries", "300");
    await editCategory(page, "Kids", "100");
    await figure(page, "income").getByRole("spinbutton").fill("3000");
    await addTransaction(page, { type: "Income", amount: "1200", date: `${month}-01`, note: "Bonus" });
    await addTransaction(page, { amount: "250.5", date: `${month}-01`, category: "Groceries", note: "Weekly shop" });
    await addTransaction(page, { amount: "120", date: `${month}-01`, category: "Kids", note: "Shoes" });
    // Last month's expense is neither listed nor counted.
    const previous = await page.evaluate(() => {
      const d = new Date();
      d.setDate(0);
      const pad = (n: number) => String(n).padStart(2, "0");
      return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
    });
    await addTransaction(page, { amount: "999", date: previous, category: "Groceries", note: "Last month" });

    await expect.poll(() => figure(page, "income").locator("[data-value]").textContent()).toBe("$4,200");
    expect(await figure(page, "spent").locator("[data-value]").textContent()).toBe("$370.5");
    expect(await figure(page, "spent").textContent()).toContain("$400 budgeted");
    expect(await figure(page, "net").locator("[data-value]").textContent()).toBe("$3,829.5");
    // 370.5 of 400 is 92.6 %, shown as 93.
    expect(await figure(page, "net").textContent()).toContain("93% of budget used");

    const groceries = await barOf(page, "Groceries");
    expect(parseFloat(groceries.width)).toBeCloseTo((250.5 / 300) * 100, 5);
    expect(groceries.color).toBe("rgb(16, 185, 129)");
    expect(await barOf(page, "Kids")).toEqual({ width: "100%", color: "rgb(239, 68, 68)" });
    expect(await page.locator("[data-category]", { hasText: "Kids" }).getAttribute("data-over-budget")).toBe("true");
    expect(await page.locator("[data-category]", { hasText: "Kids" }).locator("[data-amounts]").textContent()).toBe(
      "$120 / $100",
    );
    expect(await barOf(page, "Housing")).toEqual({ width: "0%", color: "rgb(99, 102, 241)" });

    const rows = page.locator("[data-transaction]");
    expect(await rows.count()).toBe(3);
    expect(await rows.nth(0).textContent()).toContain("+$1,200");
    expect(await rows.nth(1).textContent()).toContain("-$250.5");
    expect(await page.getByText("Last month").count()).toBe(0);
    await screenshot(page, "finances-wide");

    await page.setViewportSize(narrow);
    await page.locator("[data-frame=bottombar]").waitFor();
    await screenshot(page, "finances-narrow");
  });

  it("asks before deleting a category; Cancel keeps it and OK removes only the category", async () => {
    const { page } = await openApp(wide);
    await openSection(page, "Finances");
    const today = await localToday(page);
    await addTransaction(page, { amount: "42", date: today, category: "Fun", note: "Cinema" });
    const questions: string[] = [];
    page.once("dialog", (question) => {
      questions.push(question.message());
      void question.dismiss();
    });
    await page.locator("[data-category]", { hasText: "Fun" }).getByRole("button", { name: /^Delete category/ }).click();
    await expect.poll(() => questions).toEqual([
      "Delete this category? Transactions in it will be kept but uncategorised.",
    ]);
    expect(await page.locator("[data-category]", { hasText: "Fun" }).count()).toBe(1);

    page.once("dialog", (question) => void question.accept());
    await page.locator("[data-category]", { hasText: "Fun" }).getByRole("button", { name: /^Delete category/ }).click();
    await expect.poll(() => page.locator("[data-category]", { hasText: "Fun" }).count()).toBe(0);
    const row = page.locator("[data-transaction]", { hasText: "Cinema" });
    expect(await row.textContent()).toContain("Uncategorised");
    expect(await figure(page, "spent").locator("[data-value]").textContent()).toBe("$42");
  });

  it("downloads the export as the expected file", async () => {
    const { page } = await openApp(wide);
    await openSection(page, "Finances");
    await addTransaction(page, { amount: "42.5", date: "2026-12-03", category: "Groceries", note: 'The "big" shop' });
    await addTransaction(page, { type: "Income", amount: "1250.5", date: "2026-11-30", category: "Uncategorised" });
    await addTransaction(page, { amount: "30", date: "2026-12-03", category: "Kids", note: "=HYPERLINK(1)" });
    const download = page.waitForEvent("download");
    const moment = Date.now();
    await page.getByRole("button", { name: "Export CSV" }).click();
    const file = await download;
    const utcDate = new Date(moment).toISOString().slice(0, 10);
    expect(file.suggestedFilename()).toBe(`kinnest-finances-${utcDate}.csv`);
    const bytes = await readFile((await file.path())!);
    expect(bytes.toString("utf8")).toBe(
      [
        "date,type,amount,category,member,note",
        '2026-11-30,income,1250.5,,,""',
        '2026-12-03,expense,42.5,Groceries,,"The ""big"" shop"',
        `2026-12-03,expense,30,Kids,,"'=HYPERLINK(1)"`,
      ].join("\n"),
    );
    expect(bytes[0]).toBe("d".charCodeAt(0));
  });

  it("gives a monthly template made last month this month's copy at the next start, once, on both devices", async () => {
    const { page: a, household } = await openApp(wide);
    await openSection(a, "Finances");
    const today = await localToday(a);
    const [year, month] = today.split("-").map(Number);
    const lastMonth = month === 1 ? `${year - 1}-12-01` : `${year}-${String(month - 1).padStart(2, "0")}-01`;
    const thisMonth = `${today.slice(0, 7)}-01`;
    const { page: b } = await openApp(wide, household);
    await openSection(b, "Finances");
    await addTransaction(a, { type: "Income", amount: "2500", date: lastMonth, note: "Salary", recurring: "Monthly" });
    // The template reaches the other device, but its copy waits for the next start.
    await expect.poll(async () => (await storedDocument(a, household.id))?.finances.transactions.length).toBe(1);
    await expect.poll(() => b.evaluate(() => localStorage.getItem("kinnest.v1")?.includes("Salary"))).toBe(true);
    expect(await b.locator("[data-transaction]").count()).toBe(0);

    await Promise.all([a.reload(), b.reload()]);
    for (const page of [a, b]) {
      await page.waitForSelector("main [data-section]");
      await openSection(page, "Finances");
      await expect.poll(() => page.locator("[data-transaction]", { hasText: "Salary" }).count()).toBe(1);
    }
    await expect
      .poll(async () =>
        (await storedDocument(a, household.id)).finances.transactions.map((t) => [t.date, t.recurringFromId ?? null]),
      )
      .toEqual([
        [lastMonth, null],
        [thisMonth, expect.any(String)],
      ]);
    // Copies carry no recurrence and no badge; the template itself is last month's.
    expect(await a.locator("[data-transaction]", { hasText: "Salary" }).textContent()).not.toContain("Recurs");

    // Another start in the same month adds nothing.
    await a.reload();
    await a.waitForSelector("main [data-section]");
    await openSection(a, "Finances");
    await expect.poll(() => a.locator("[data-transaction]", { hasText: "Salary" }).count()).toBe(1);
    const stored = await storedDocument(a, household.id);
    expect(stored.finances.transactions.filter((t) => t.recurringFromId)).toHaveLength(1);
  });
});

describe("goals", () => {
  it("ticks milestones on one device and shows the new progress on the other", async () => {
    const { page: a, household } = await openApp(wide);
    await openSection(a, "Members");
    await a.getByRole("button", { name: /Add (the first )?member/ }).first().click();
    await dialog(a).getByPlaceholder(/^e\.g\. /).fill("Sam");
    await dialog(a).getByRole("button", { name: "Save" }).click();
    await dialog(a).waitFor({ state: "detached" });

    await openSection(a, "Goals");
    await a.getByText("No goals yet").waitFor();
    await a.locator("main").getByRole("button", { name: "Add goal" }).first().click();
    await dialog(a).getByPlaceholder("e.g. Save $5,000 emergency fund").fill("Emergency fund");
    await dialog(a).getByRole("combobox").nth(1).selectOption({ label: "Financial" });
    for (const title of ["Open the account", "First $1,000", "Half way"]) {
      await dialog(a).getByRole("button", { name: "Add milestone" }).click();
      await dialog(a).getByPlaceholder("Milestone title").last().fill(title);
    }
    await dialog(a).getByRole("button", { name: "Save" }).click();
    await dialog(a).waitFor({ state: "detached" });

    const { page: b } = await openApp(wide, household);
    await openSection(b, "Goals");
    const progressOn = (page: Page) => page.locator("[data-goal]", { hasText: "Emergency fund" }).locator("[data-progress]");
    await expect.poll(() => progressOn(b).textContent()).toBe("0%");

    // Ticked on the device that joined: the first shows the new progress.
    await b.getByRole("button", { name: "Open the account" }).click();
    await b.getByRole("button", { name: "First $1,000" }).click();
    expect(await progressOn(b).textContent()).toBe("67%");
    await expect.poll(() => progressOn(a).textContent(), { timeout: 10_000 }).toBe("67%");
    expect(await a.getByRole("button", { name: "First $1,000" }).getAttribute("aria-pressed")).toBe("true");

    // And back.
    await a.getByRole("button", { name: "Half way" }).click();
    await expect.poll(() => progressOn(b).textContent(), { timeout: 10_000 }).toBe("100%");
    expect(await b.locator("[data-goal]", { hasText: "Emergency fund" }).textContent()).toContain("Done");
    await screenshot(b, "goals-wide");
    await a.setViewportSize(narrow);
    await a.locator("[data-frame=bottombar]").waitFor();
    await screenshot(a, "goals-narrow");
  });
});
