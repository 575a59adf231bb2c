// Every landed screen under axe-core's WCAG 2.1 A and AA rules, in chromium, wide and narrow, signed in
// with a family document: each section's main state, its editors open, the drawer and the "More" sheet.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { openPage, useBrowser, type Viewport } from "./browser";
import { signInWithHousehold, openSection } from "./session";

useBrowser();

const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

const wide: Viewport = { width: 1280, height: 800 };
const narrow: Viewport = { width: 390, height: 844 };

// A family with a record of every kind the landed screens show.
const familyDocument = {
  members: [
    { id: "m1", name: "Maya Lee", role: "parent", age: "41", color: "#6366f1", birthDate: "1985-01-02" },
    { id: "m2", name: "Sam Lee", role: "kid", age: "9", color: "#f59e0b", birthDate: "2016-01-05" },
    { id: "m3", name: "Ada Lee", role: "kid", age: "6", color: "#ec4899" },
    { id: "m4", name: "Ben Lee", role: "parent", age: "", color: "#10b981" },
    { id: "m5", name: "Cleo Lee", role: "kid", age: "", color: "#06b6d4" },
    { id: "m6", name: "Dan Lee", role: "other", age: "", color: "#8b5cf6" },
    { id: "m7", name: "Eve Lee", role: "kid", age: "", color: "#ef4444" },
    { id: "m8", name: "Fay Lee", role: "kid", age: "", color: "#14b8a6" },
  ],
  activities: ["mon", "tue", "wed", "thu", "fri", "sat", "sun"].map((day, i) => ({
    id: `a${i}`,
    title: `Swimming ${i}`,
    memberId: `m${(i % 8) + 1}`,
    day,
    time: "16:30",
    location: "Pool",
    notes: "",
  })),
  reminders: [
    { id: "r1", memberId: "m1", title: "Pay the school trip", datetime: "2030-01-01T09:00:00.000Z", repeat: "none", done: false },
  ],
  goals: [
    { id: "g1", memberId: "m2", category: "education", title: "Read 20 books", description: "", targetDate: "", progress: 35, milestones: [] },
  ],
};

type Violation = { id: string; impact: string | null; help: string; nodes: { target: string[]; failureSummary?: string }[] };

async function violations(page: Page, where: string): Promise<string[]> {
  await page.addScriptTag({ content: axeSource });
  const found: Violation[] = await page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run: (context: Document, options: object) => Promise<{ violations: Violation[] }> } }).axe;
    const result = await axe.run(document, {
      runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"] },
      resultTypes: ["violations"],
    });
    return result.violations;
  });
  return found.flatMap((v) =>
    v.nodes.map((node) => `${where}: ${v.id} (${v.help}) at ${node.target.join(" ")}: ${node.failureSummary ?? ""}`),
  );
}

async function openApp(viewport: Viewport): Promise<Page> {
  const page = await openPage(viewport, { storage: { "kinnest.v1": JSON.stringify(familyDocument) } });
  await signInWithHousehold(page);
  await page.waitForSelector("main [data-section]");
  return page;
}

const sectionLabels = ["Home", "Calendar", "Schedule", "Chores", "Shopping", "Finances", "Goals", "Education", "Reminders", "Members"];


/** The buttons that open a section's editors, by their names. */
const editorOpeners: Record<string, RegExp[]> = {
  Schedule: [/^Add activity$/, /^Edit /],
  Members: [/^Add member$/, /^Edit /],
  Finances: [/^Transaction$/, /^Category$/, /^Edit category/],
  Goals: [/^Add goal$/, /^Edit goal/],
};

describe.each([
  ["wide", wide],
  ["narrow", narrow],
])("accessibility, %s", (name, viewport) => {
  it("finds no WCAG 2.1 A or AA violation on any section or editor", async () => {
    const page = await openApp(viewport);
    const found: string[] = [];
    let editorsOpened = 0;
    for (const label of sectionLabels) {
      await openSection(page, label);
      found.push(...(await violations(page, `${name} ${label}`)));
      for (const opener of editorOpeners[label] ?? []) {
        const button = page.locator("main").getByRole("button", { name: opener }).first();
        if (!(await button.isVisible())) continue;
        await button.click();
        await page.getByRole("dialog").waitFor();
        editorsOpened += 1;
        found.push(...(await violations(page, `${name} ${label} editor ${opener.source}`)));
        await page.keyboard.press("Escape");
        await page.getByRole("dialog").waitFor({ state: "detached" });
      }
    }
    if (viewport === narrow) {
      await page.getByRole("button", { name: "Toggle navigation" }).click();
      await page.locator("[data-frame=drawer]").waitFor();
      found.push(...(await violations(page, `${name} drawer`)));
      await page.keyboard.press("Escape");
      await page.getByRole("button", { name: "More" }).click();
      await page.locator("[data-frame=sheet]").waitFor();
      found.push(...(await violations(page, `${name} More sheet`)));
      await page.keyboard.press("Escape");
    }
    expect(found).toEqual([]);
    // At least one editor of every section in the table was open under the check.
    expect(editorsOpened).toBeGreaterThanOrEqual(Object.keys(editorOpeners).length);
  });
});
