// The frame in a real browser: both layouts, the drawer and the sheet, fresh screens, the page title.
import { cp, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { beforeAll, describe, expect, inject, it } from "vitest";
import { consoleLines, openPage, screenshot, serveDirectory, useBrowser, type Viewport } from "./browser";
import { signInWithHousehold, type PageHousehold } from "./session";

useBrowser();

const wide: Viewport = { width: 1280, height: 800 };
const narrow: Viewport = { width: 420, height: 860 };

/** The data API headers the page itself sends (its key and the signed-in user's token). */
type BackendHeaders = Record<string, string>;

interface SignedInPage {
  page: Page;
  household: PageHousehold;
  backendHeaders: () => BackendHeaders;
}

/** Opens the app, signs in with a new household and waits for the frame. */
async function openApp(
  viewport: Viewport,
  storage?: Record<string, string>,
  reducedMotion: "reduce" | "no-preference" = "reduce",
): Promise<SignedInPage> {
  const page = await openPage(viewport, { storage, reducedMotion });
  let headers: BackendHeaders = {};
  page.on("request", (request) => {
    const sent = request.headers();
    if (request.url().includes("/rest/v1/") && sent.authorization && sent.apikey) {
      headers = { apikey: sent.apikey, authorization: sent.authorization };
    }
  });
  const { household } = await signInWithHousehold(page);
  if (!household) throw new Error("no household was created");
  await page.waitForSelector("main [data-section]");
  return { page, household, backendHeaders: () => headers };
}

const visible = (page: Page, selector: string) => page.locator(selector).first().isVisible();
const heading = (page: Page) => page.locator("main h1").first().textContent();

/** Makes the page taller than the window by adding 3000 px of empty content to the element. */
const makeTall = (page: Page, selector: string) =>
  page.locator(selector).first().evaluate((el) => {
    const filler = document.createElement("div");
    filler.style.height = "3000px";
    el.append(filler);
  });

describe("layouts", () => {
  let page: Page;
  beforeAll(async () => {
    ({ page } = await openApp(wide));
  });

  it.each([
    { width: 1023, sidebar: false, bars: true },
    { width: 1024, sidebar: true, bars: false },
    { width: 1023, sidebar: false, bars: true },
  ])("at $width px: sidebar $sidebar, bars $bars", async ({ width, sidebar, bars }) => {
    await page.setViewportSize({ width, height: 800 });
    expect(await visible(page, "[data-frame=sidebar]")).toBe(sidebar);
    expect(await visible(page, "[data-frame=topbar]")).toBe(bars);
    expect(await visible(page, "[data-frame=bottombar]")).toBe(bars);
    expect(await page.getByRole("button", { name: "More", exact: true }).isVisible()).toBe(bars);
  });

  it("draws both layouts", async () => {
    await page.setViewportSize(wide);
    await screenshot(page, "frame-wide");
    await page.setViewportSize(narrow);
    await screenshot(page, "frame-narrow");
    await page.getByRole("button", { name: "Toggle navigation" }).click();
    await screenshot(page, "frame-narrow-drawer");
    await page.getByRole("button", { name: "Toggle navigation" }).click();
    await page.getByRole("button", { name: "More", exact: true }).click();
    await screenshot(page, "frame-narrow-more");
    await page.locator("[data-frame=sheet-layer]").click({ position: { x: 20, y: 20 } });
    await expect.poll(() => page.locator("[data-frame=sheet]").count()).toBe(0);
  });
});

describe("narrow navigation", () => {
  let page: Page;
  beforeAll(async () => {
    ({ page } = await openApp(narrow));
  });

  it("choosing in the drawer closes the drawer", async () => {
    await page.getByRole("button", { name: "Toggle navigation" }).click();
    const drawer = page.locator("[data-frame=drawer]");
    await expect.poll(() => drawer.isVisible()).toBe(true);
    await drawer.getByRole("button", { name: "Finances", exact: true }).click();
    await expect.poll(() => drawer.count()).toBe(0);
    expect(await heading(page)).toBe("Finances");
  });

  it("pressing the dimming layer closes the drawer, pressing the panel does not", async () => {
    await page.getByRole("button", { name: "Toggle navigation" }).click();
    await page.locator("[data-frame=drawer]").click({ position: { x: 100, y: 760 } });
    expect(await page.locator("[data-frame=drawer]").count()).toBe(1);
    await page.locator("[data-frame=drawer-layer]").click({ position: { x: 20, y: 300 } });
    await expect.poll(() => page.locator("[data-frame=drawer]").count()).toBe(0);
  });

  it("Escape closes the drawer and the sheet, also right after they open", async () => {
    for (const [open, panel] of [
      [page.getByRole("button", { name: "Toggle navigation" }), "[data-frame=drawer]"],
      [page.getByRole("button", { name: "More", exact: true }), "[data-frame=sheet]"],
    ] as const) {
      await open.click();
      await expect.poll(() => page.locator(panel).count()).toBe(1);
      await page.keyboard.press("Escape");
      await expect.poll(() => page.locator(panel).count()).toBe(0);
    }
  });

  it("choosing in the sheet closes the sheet", async () => {
    await page.getByRole("button", { name: "More", exact: true }).click();
    const sheet = page.locator("[data-frame=sheet]");
    await expect.poll(() => sheet.isVisible()).toBe(true);
    expect(await sheet.getByRole("button").allTextContents()).toEqual([
      "Schedule",
      "Finances",
      "Goals",
      "Education",
      "Reminders",
      "Members",
    ]);
    await sheet.getByRole("button", { name: "Goals", exact: true }).click();
    await expect.poll(() => sheet.count()).toBe(0);
    expect(await heading(page)).toBe("Goals");
  });

  it("highlights More while Members is current and not while Calendar is", async () => {
    const more = page.locator("[data-frame=bottombar] button", { hasText: "More" });
    const brand600 = "rgb(79, 70, 229)";
    await page.getByRole("button", { name: "More", exact: true }).click();
    await page.locator("[data-frame=sheet]").getByRole("button", { name: "Members", exact: true }).click();
    await page.waitForSelector("main [data-section=family]");
    expect(await more.getAttribute("data-active")).toBe("true");
    expect(await more.evaluate((el) => getComputedStyle(el).color)).toBe(brand600);

    const bottomBar = page.locator("[data-frame=bottombar]");
    await bottomBar.getByRole("button", { name: "Calendar", exact: true }).click();
    await page.waitForSelector("main [data-section=calendar]");
    expect(await more.getAttribute("data-active")).toBe("false");
    expect(await more.evaluate((el) => getComputedStyle(el).color)).not.toBe(brand600);
  });
});

describe("sections", () => {
  it("a goals → home → goals switch shows a fresh screen", async () => {
    const { page } = await openApp(wide);
    const sidebar = page.locator("[data-frame=sidebar]");
    const choose = (label: string) => sidebar.getByRole("button", { name: label, exact: true }).click();
    await choose("Goals");
    // Mark the screen instance; a fresh instance does not carry the mark.
    await page.locator("main [data-section=goals]").evaluate((el) => el.setAttribute("data-seen", "1"));
    await choose("Goals");
    expect(await page.locator("main [data-section=goals][data-seen]").count()).toBe(1);
    // Scrolled down on Home, the next section still starts at the top.
    await choose("Home");
    await page.waitForSelector("main [data-section=home]");
    await makeTall(page, "main [data-section=home]");
    await page.evaluate(() => window.scrollTo(0, 1200));
    expect(await page.evaluate(() => window.scrollY)).toBe(1200);
    await choose("Goals");
    await page.waitForSelector("main [data-section=goals]");
    expect(await page.locator("main [data-section=goals][data-seen]").count()).toBe(0);
    expect(await page.evaluate(() => window.scrollY)).toBe(0);
    expect(await sidebar.getByRole("button", { name: "Goals" }).getAttribute("aria-current")).toBe("page");
  });
});

describe("dialogs", () => {
  type Box = { x: number; y: number; width: number; height: number };

  it("are a sheet at the bottom below 640 px and centred from 640 px; the page stays still behind", async () => {
    const { page } = await openApp({ width: 639, height: 800 });
    await page.getByRole("button", { name: "More", exact: true }).click();
    await page.locator("[data-frame=sheet]").getByRole("button", { name: "Members", exact: true }).click();
    await page.waitForSelector("main [data-section=family]");
    // Enough content to scroll, so that a scroll lock has something to hold.
    await makeTall(page, "main");
    await page.getByRole("button", { name: "Add member", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Add member" });
    const box = async () => (await dialog.boundingBox()) as Box;

    const sheet = await box();
    expect([sheet.x, sheet.width, Math.round(sheet.y + sheet.height)]).toEqual([0, 639, 800]);
    await page.mouse.move(320, 100);
    await page.mouse.wheel(0, 800);
    await page.waitForTimeout(100);
    expect(await page.evaluate(() => window.scrollY)).toBe(0);

    await page.setViewportSize({ width: 640, height: 800 });
    const centred = await box();
    expect(centred.width).toBe(512);
    expect(Math.round(centred.x)).toBe(64);
    expect(Math.abs(centred.y + centred.height / 2 - 400)).toBeLessThanOrEqual(1);
    await screenshot(page, "frame-dialog-640");

    await page.keyboard.press("Escape");
    await expect.poll(() => dialog.count()).toBe(0);
    await page.mouse.wheel(0, 800);
    await expect.poll(() => page.evaluate(() => window.scrollY)).toBeGreaterThan(0);

    // An Escape pressed the moment the dialog opens closes it too.
    await page.getByRole("button", { name: "Add member", exact: true }).click();
    await expect.poll(() => dialog.count()).toBe(1);
    await page.keyboard.press("Escape");
    await expect.poll(() => dialog.count()).toBe(0);
  });

  it("hold the page still against the wheel, the keys and its scroll bar, and scroll their own content", async () => {
    // Low enough that the dialog's own content scrolls.
    const { page } = await openApp({ width: 1280, height: 380 });
    await page.locator("[data-frame=sidebar]").getByRole("button", { name: "Members", exact: true }).click();
    await page.waitForSelector("main [data-section=family]");
    await makeTall(page, "main");
    await page.evaluate(() => window.scrollTo(0, 150));
    // Every place the page is scrolled to from now on, even for a moment before being put back (this
    // listener runs first).
    await page.evaluate(() => {
      const seen: number[] = [];
      (window as unknown as { seenScrolls: number[] }).seenScrolls = seen;
      window.addEventListener("scroll", () => seen.push(window.scrollY), { capture: true });
    });
    // Opened from the keyboard, so that nothing scrolls the add button into view.
    await page.getByRole("button", { name: "Add member", exact: true }).evaluate((b) => b.focus({ preventScroll: true }));
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: "Add member" });
    await dialog.waitFor();
    const body = dialog.locator("[data-modal-body]");
    const scrollY = () => page.evaluate(() => window.scrollY);
    const moved = () =>
      page.evaluate(() => (window as unknown as { seenScrolls: number[] }).seenScrolls.filter((y) => y !== 150));
    // Two frames: a scroll the page took would show by then.
    const settle = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    expect(await body.evaluate((el) => el.scrollHeight > el.clientHeight)).toBe(true);
    expect(await scrollY()).toBe(150);
    // The dimming layer also stays where it was: the body keeps its own overflow.
    expect(await page.evaluate(() => document.body.style.overflow)).toBe("");

    const header = (await dialog.getByRole("heading", { name: "Add member" }).boundingBox())!;
    await page.mouse.move(header.x + 5, header.y + 5);
    await page.mouse.wheel(0, 400);
    await page.mouse.move(20, 300);
    await page.mouse.wheel(0, 400);
    await settle();
    expect(await moved()).toEqual([]);

    const bodyBox = (await body.boundingBox())!;
    await page.mouse.move(bodyBox.x + bodyBox.width / 2, bodyBox.y + bodyBox.height / 2);
    await page.mouse.wheel(0, 2000);
    await expect.poll(() => body.evaluate((el) => el.scrollTop)).toBeGreaterThan(0);
    // At its end, the rest of the wheel goes nowhere.
    await page.mouse.wheel(0, 2000);
    await settle();
    expect(await moved()).toEqual([]);

    await dialog.getByRole("button", { name: "Cancel" }).focus();
    for (const key of ["PageDown", "End", "ArrowDown"]) await page.keyboard.press(key);
    await settle();
    expect(await moved()).toEqual([]);
    // Dragging the page's scroll bar behind the dialog scrolls the page as this does; it is put back.
    await page.evaluate(() => window.scrollTo(0, 900));
    await expect.poll(scrollY).toBe(150);
    await expect.poll(() => dialog.count()).toBe(1);

    await page.keyboard.press("Escape");
    await expect.poll(() => dialog.count()).toBe(0);
    await page.mouse.wheel(0, 400);
    await expect.poll(scrollY).toBeGreaterThan(150);
  });
});

describe("fade-in", () => {
  it.each([
    { motion: "no-preference", animation: "fade-in" },
    { motion: "reduce", animation: "none" },
  ] as const)("with $motion motion the new section animates: $animation", async ({ motion, animation }) => {
    const { page } = await openApp(wide, undefined, motion);
    await page.locator("[data-frame=sidebar]").getByRole("button", { name: "Shopping", exact: true }).click();
    const shown = page.locator("main [data-section=shopping]");
    expect(await shown.evaluate((el) => getComputedStyle(el).animationName)).toBe(animation);
    if (animation !== "none") {
      expect(await shown.evaluate((el) => getComputedStyle(el).animationDuration)).toBe("0.25s");
    }
  });
});

describe("page title", () => {
  const reminder = (id: string, done: boolean) => ({
    id,
    memberId: "",
    title: `Reminder ${id}`,
    datetime: "2026-03-05T15:00:00.000Z",
    repeat: "none",
    done,
  });

  it("counts open reminders and drops the count once they are done", async () => {
    const doc = {
      reminders: [reminder("a", false), reminder("b", false), reminder("c", true), reminder("d", false)],
    };
    const { page, household, backendHeaders } = await openApp(wide, { "kinnest.v1": JSON.stringify(doc) });
    await expect.poll(() => page.title()).toBe("(3) Kinnest");

    // Mark them done in the household's stored document, as another device would; the page takes it
    // up live or at the next start.
    const rowUrl = `${inject("backendUrl")}/rest/v1/household_state?household_id=eq.${household.id}`;
    // The page stores the household's first document a moment after the household is made.
    await expect
      .poll(async () => {
        const answer = await fetch(rowUrl, { headers: backendHeaders() });
        return answer.ok ? ((await answer.json()) as unknown[]).length : -1;
      })
      .toBe(1);
    const [row] = (await (await fetch(rowUrl, { headers: backendHeaders() })).json()) as Array<{
      state: { reminders: Array<{ done: boolean }> };
    }>;
    expect(row.state.reminders).toHaveLength(4);
    for (const r of row.state.reminders) r.done = true;
    // The same upsert the page sends when it pushes the document.
    const token = backendHeaders().authorization.replace(/^Bearer /i, "");
    const userId = JSON.parse(Buffer.from(token.split(".")[1], "base64url").toString("utf8")).sub as string;
    const patched = await fetch(`${inject("backendUrl")}/rest/v1/household_state?on_conflict=household_id`, {
      method: "POST",
      headers: {
        ...backendHeaders(),
        "Content-Type": "application/json",
        Prefer: "resolution=merge-duplicates",
      },
      body: JSON.stringify({ household_id: household.id, state: row.state, updated_by: userId }),
    });
    expect(patched.ok, await patched.clone().text()).toBe(true);
    await page.reload();
    await page.waitForSelector("main [data-section]");
    await expect.poll(() => page.title()).toBe("Kinnest");
  });
});

describe("page entry", () => {
  it('stops with "Kinnest: #root element not found in index.html" without #root', async () => {
    const dir = await mkdtemp(join(tmpdir(), "kinnest-noroot-"));
    try {
      await cp(inject("webDir"), dir, { recursive: true });
      const index = join(dir, "index.html");
      await writeFile(index, (await readFile(index, "utf8")).replace('<div id="root"></div>', ""));
      const server = await serveDirectory(dir);
      try {
        const page = await openPage(wide, { url: `${server.url}/`, waitForApp: false });
        await expect
          .poll(() => consoleLines(page).join("\n"))
          .toContain("Kinnest: #root element not found in index.html");
        expect(await page.locator("body *:not(script)").count()).toBe(0);
      } finally {
        await server.close();
      }
    } finally {
      await rm(dir, { recursive: true, force: true });
    }
  });
});
