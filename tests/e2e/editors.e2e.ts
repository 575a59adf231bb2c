// Every editor of every section, wide and narrow, as a person sees it: the kit's inputs only (no
// native date, time or spinner controls), drop-downs, number, date and time boxes as tall as the text
// boxes beside them, and a screenshot of each in test-output/ to look at.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { openPage, screenshot, useBrowser, type Viewport } from "./browser";
import { signInWithHousehold, openSection } from "./session";

useBrowser();

const family = {
  members: [
    { id: "m1", name: "Maya Lee", role: "parent", age: "41", color: "#6366f1", birthDate: "1985-01-02" },
    { id: "m2", name: "Sam Lee", role: "kid", age: "9", color: "#f59e0b", birthDate: "2016-01-05" },
  ],
  activities: [{ id: "a1", title: "Swimming", memberId: "m2", day: "mon", time: "16:30", location: "Pool", notes: "" }],
  education: {
    subjects: [{ id: "s1", kidId: "m2", name: "Maths", teacher: "Mr Okafor", color: "#6366f1" }],
    homework: [],
    grades: [],
    reading: [],
  },
};

const sections = ["Schedule", "Chores", "Shopping", "Finances", "Goals", "Education", "Reminders", "Members", "Calendar"];


/**
 * The buttons of the shown screen that may open an editor ("Add …", "New …", "Import feed",
 * "Category", an education tab's "Subject" …), by name and place among the screen's visible buttons.
 */
async function openers(page: Page): Promise<{ name: string; at: number }[]> {
  const names = await page
    .locator("main button:not([role=tab]):visible")
    .evaluateAll((buttons) =>
      buttons.map((b) => ((b as HTMLButtonElement).disabled ? "" : (b.textContent ?? "").trim())),
    );
  const seen = new Set<string>();
  const found: { name: string; at: number }[] = [];
  names.forEach((name, at) => {
    if (!/^(Add|New|Import feed|Transaction$|Category$|Subject$|Homework$|Grade$|Book$)/.test(name)) return;
    if (seen.has(name)) return;
    seen.add(name);
    found.push({ name, at });
  });
  return found;
}

interface Look {
  native: string[];
  heights: { kind: string; height: number }[];
  /** Boxes whose text does not fit them. */
  clipped: string[];
}

/** What the open dialog's controls are and how tall each box is drawn. */
function look(page: Page): Promise<Look> {
  return page.getByRole("dialog").evaluate((dialog) => {
    const native = [...dialog.querySelectorAll("input")]
      .filter((i) => ["date", "time", "datetime-local", "month", "week"].includes(i.type))
      .map((i) => i.type);
    const boxes = [...dialog.querySelectorAll<HTMLElement>("input, select")].filter((el) => {
      const type = (el as HTMLInputElement).type;
      return el.offsetParent !== null && !["checkbox", "radio", "range", "color", "hidden"].includes(type);
    });
    const heights = boxes.map((el) => ({
      kind: el.tagName === "SELECT" ? "select" : (el as HTMLInputElement).dataset.kind ?? (el as HTMLInputElement).type,
      height: Math.round(el.getBoundingClientRect().height),
    }));
    const clipped = boxes
      .filter((el) => el.tagName === "INPUT" && el.scrollWidth > el.clientWidth + 1)
      .map((el) => `${(el as HTMLInputElement).dataset.kind ?? (el as HTMLInputElement).type}: ${(el as HTMLInputElement).value}`);
    return { native, heights, clipped };
  });
}

describe.each([
  ["wide", { width: 1280, height: 860 } as Viewport],
  ["narrow", { width: 390, height: 844 } as Viewport],
])("editors, %s", (name, viewport) => {
  it("use the kit's inputs, all as tall as a text box", async () => {
    const page = await openPage(viewport, { storage: { "kinnest.v1": JSON.stringify(family) } });
    await signInWithHousehold(page);
    await page.waitForSelector("main [data-section]");
    const seen: string[] = [];
    for (const section of sections) {
      await openSection(page, section);
      const tabs = section === "Education" ? await page.locator("main [role=tab]").allInnerTexts() : [""];
      for (const tab of tabs) {
        if (tab) await page.locator("main [role=tab]", { hasText: tab }).first().click();
        for (const { name: opener, at } of await openers(page)) {
          await page.locator("main button:not([role=tab]):visible").nth(at).click();
          const dialog = page.getByRole("dialog");
          // Some "Add" buttons add at once (a shopping item) instead of opening an editor.
          const opened = await dialog.waitFor({ timeout: 2000 }).then(
            () => true,
            () => false,
          );
          if (!opened) continue;
          const { native, heights, clipped } = await look(page);
          const where = `${section} ${tab} ${opener}`.replace(/\s+/g, " ").trim();
          expect(native, where).toEqual([]);
          expect(clipped, where).toEqual([]);
          const text = heights.find((h) => h.kind === "text")?.height;
          if (text !== undefined) {
            for (const h of heights) expect(Math.abs(h.height - text), `${where}: ${h.kind}`).toBeLessThanOrEqual(1);
          }
          seen.push(where);
          await screenshot(page, `editor-${name}-${where.replace(/[^A-Za-z0-9]+/g, "-").toLowerCase()}`);
          await page.keyboard.press("Escape");
          await dialog.waitFor({ state: "detached" });
        }
      }
    }
    // Every section with editors had at least one open under the check.
    for (const section of ["Schedule", "Chores", "Finances", "Goals", "Education", "Reminders", "Members"]) {
      expect(seen.some((where) => where.startsWith(section)), section).toBe(true);
    }
  });
});
