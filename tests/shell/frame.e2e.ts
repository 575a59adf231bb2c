// The frame as the real shell draws it in its 1200 × 800 window, signed in with a household: the wide
// layout with its sidebar, and a section chosen there. The shell binary must be built for the test
// backend (scripts/test builds it for the default port; elsewhere set KINNEST_SHELL_BINARY).
import { existsSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { createHousehold } from "../../app/cloud/households";
import {
  Desktop,
  DrivenShell,
  returningAddress,
  shellBinary,
  signInFromNode,
  waitFor,
} from "./harness";

const backend = { url: inject("backendUrl"), anonKey: inject("anonKey") };
const desktop = new Desktop();
const householdName = "The Okonkwo-Lind family";
let shell: DrivenShell;

const sidebar = "//*[@data-frame='sidebar']";

/** Whether every finite animation of the page (the fade of a fresh screen) has run to its end. */
const settled = () =>
  shell.execute<boolean>(
    "return document.getAnimations().every((a) => a.playState !== 'running' || a.effect.getTiming().iterations === Infinity);",
  );

interface Box {
  display: string;
  width: number;
  height: number;
}

/** How the frame's parts are laid out: display none, or their size on the page. */
const layout = () =>
  shell.execute<Record<"sidebar" | "topbar" | "bottombar", Box>>(`
    const box = (name) => {
      const el = document.querySelector('[data-frame=' + name + ']');
      const r = el.getBoundingClientRect();
      return { display: getComputedStyle(el).display, width: r.width, height: r.height };
    };
    return { sidebar: box('sidebar'), topbar: box('topbar'), bottombar: box('bottombar') };`);

beforeAll(async () => {
  if (!existsSync(shellBinary)) throw new Error(`no shell test build at ${shellBinary}`);
  await desktop.start();
  // A parent with a household, made from Node; the window gets a session of the same person.
  const email = `frame-${process.pid}-${Date.now().toString(36)}@example.com`;
  const parent = await signInFromNode(backend, email);
  const household = await createHousehold(householdName, parent.userId, parent.client);
  expect(household.name).toBe(householdName);
  parent.client.auth.stopAutoRefresh();
  shell = new DrivenShell(desktop);
  await shell.start([await returningAddress(backend, email)]);
  await shell.waitForPage();
});

afterAll(async () => {
  await shell?.stop();
  await desktop.stop();
});

describe("the frame in the desktop window", () => {
  it("draws the wide layout with the sidebar and the household at 1200 × 800", async () => {
    await shell.find(`${sidebar}//nav[@aria-label='Sections']`, 30_000);
    await shell.find(`${sidebar}//p[normalize-space(.)='${householdName}']`);
    await shell.find(`${sidebar}//button[normalize-space(.)='Synced']`);
    await shell.find("//main//h1");

    const inner = await shell.execute<{ width: number; height: number }>(
      "return { width: innerWidth, height: innerHeight };",
    );
    expect(inner).toEqual({ width: 1200, height: 800 });
    const rect = await shell.command<{ width: number; height: number }>("GET", "/window/rect");
    expect([rect.width, rect.height]).toEqual([1200, 800]);

    // 1200 px is past the wide breakpoint: the sidebar runs the window's height, the bars are hidden.
    const parts = await layout();
    expect(parts.sidebar).toEqual({ display: "flex", width: 256, height: 800 });
    expect(parts.topbar.display).toBe("none");
    expect(parts.bottombar.display).toBe("none");
    const labels = await shell.execute<string[]>(
      "return [...document.querySelectorAll('[data-frame=sidebar] nav button')].map((b) => b.innerText.trim());",
    );
    expect(labels).toEqual([
      "Home",
      "Calendar",
      "Schedule",
      "Chores",
      "Shopping",
      "Finances",
      "Goals",
      "Education",
      "Reminders",
      "Members",
    ]);
    expect(await shell.bodyText()).toContain("Live across all family devices");

    await waitFor("the screen to settle", settled);
    desktop.screenshotWindow("shell-frame.png");
  });

  it("shows the Members screen when it is chosen in the sidebar", async () => {
    const members = `${sidebar}//button[@data-section='family']`;
    await shell.press(members);
    await shell.find("//main//*[@data-section='family']//h1[normalize-space(.)='Members']");
    expect(
      await shell.execute<string | null>(
        "return document.querySelector('[data-frame=sidebar] button[data-section=family]').getAttribute('aria-current');",
      ),
    ).toBe("page");
    expect(await shell.bodyText()).toContain("No members yet");
    // Still the wide layout, and the household stays in the sidebar.
    expect((await layout()).sidebar.display).toBe("flex");
    await shell.find(`${sidebar}//p[normalize-space(.)='${householdName}']`);

    await waitFor("the screen to settle", settled);
    desktop.screenshotWindow("shell-frame-members.png");
  });

  it("keeps the page still behind a dialog against the mouse wheel, and scrolls it again once closed", async () => {
    // A page taller than the window, scrolled a little, and every place it is scrolled to from then on.
    await shell.execute(`
      const filler = document.createElement('div');
      filler.style.height = '3000px';
      document.querySelector('main').append(filler);
      window.scrollTo(0, 200);
      window.seenScrolls = [];
      window.addEventListener('scroll', () => window.seenScrolls.push(window.scrollY), { capture: true });
      window.seenWheels = 0;
      window.addEventListener('wheel', () => window.seenWheels++, { capture: true, passive: true });`);
    await shell.execute("document.querySelector('main [data-add]').click();");
    await shell.find("//*[@role='dialog'][.//h2[normalize-space(.)='Add member']]");
    expect(await shell.execute<number>("return window.scrollY;")).toBe(200);

    // The wheel over the dimming layer, as the X server sends it (buttons 5: down).
    const window = desktop.windowId();
    desktop.xdotool("windowactivate", window);
    desktop.xdotool("windowfocus", window);
    desktop.xdotool("mousemove", "--window", window, "900", "700");
    for (let i = 0; i < 3; i++) desktop.xdotool("click", "5");
    // Two frames after the last wheel: a scroll the page took would have been seen by then.
    const settle = () =>
      shell.executeAsync("requestAnimationFrame(() => requestAnimationFrame(() => arguments[arguments.length - 1]()));");
    await waitFor("the wheel to reach the page", async () =>
      (await shell.execute<number>("return window.seenWheels;")) >= 3 || undefined,
    );
    await settle();
    expect(await shell.execute<number[]>("return window.seenScrolls.filter((y) => y !== 200);")).toEqual([]);

    await shell.execute("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));");
    await waitFor("the dialog to close", async () =>
      (await shell.execute<boolean>("return document.querySelector('[role=dialog]') === null;")) || undefined,
    );
    // Focus went back to the add button, which the page scrolled into view.
    const closed = await shell.execute<number>("return window.scrollY;");
    desktop.xdotool("click", "5");
    await waitFor("the page to scroll", async () =>
      (await shell.execute<number>("return window.scrollY;")) > closed || undefined,
    );
    await shell.execute("document.querySelector('main').lastElementChild.remove(); window.scrollTo(0, 0);");
  });
});
