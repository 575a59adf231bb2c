// The calendar, the week's schedule and the education section as the real shell draws them in its
// window, over a household document with a record of every kind: screenshots a person can look at.
import { existsSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { calendarFamily } from "../e2e/calendarFamily";
import { Desktop, DrivenShell, householdAddress, shellBinary, waitFor } from "./harness";

const backend = { url: inject("backendUrl"), anonKey: inject("anonKey") };
const desktop = new Desktop();
const { busyDay, busyDayItems, family } = calendarFamily();
let shell: DrivenShell;

const sidebar = "//*[@data-frame='sidebar']";

/** Whether every finite animation of the page (the fade of a fresh screen) has run to its end. */
const settled = () =>
  shell.execute<boolean>(
    "return document.getAnimations().every((a) => a.playState !== 'running' || a.effect.getTiming().iterations === Infinity);",
  );


beforeAll(async () => {
  if (!existsSync(shellBinary)) throw new Error(`no shell test build at ${shellBinary}`);
  await desktop.start();
  // A parent with a household whose stored document holds the family; the window signs in as them.
  const address = await householdAddress(backend, "calendar", "The Calendar family", family);
  shell = new DrivenShell(desktop);
  await shell.start([address]);
  await shell.waitForPage();
  await shell.find(`${sidebar}//nav[@aria-label='Sections']`, 30_000);
});

afterAll(async () => {
  await shell?.stop();
  await desktop.stop();
});

describe("the calendar and education in the desktop window", () => {
  it("draws the month with chips, and the day panel", async () => {
    await shell.chooseSection("calendar");
    await shell.find(`//button[@data-day='${busyDay}']//*[@data-more]`);
    await waitFor("the screen to settle", settled);
    desktop.screenshotWindow("shell-calendar.png");

    await shell.press(`//button[@data-day='${busyDay}']`);
    await shell.find("//*[@role='dialog']//ul/li");
    const rows = await shell.execute<number>("return document.querySelectorAll('[role=dialog] ul > li').length;");
    expect(rows).toBe(busyDayItems);
    await waitFor("the panel to settle", settled);
    desktop.screenshotWindow("shell-calendar-day-panel.png");
    await shell.press("//*[@role='dialog']//button[@aria-label='Close']");
  });

  it("draws the week, with a row's button icons only while its buttons show", async () => {
    await shell.chooseSection("activities");
    await shell.find("//main//li[@data-activity]//button[starts-with(@aria-label, 'Edit ')]");
    // Whether each row's icons have a box, in the order of the rows.
    const iconsDrawn = () =>
      shell.execute<boolean[]>(
        "return Array.from(document.querySelectorAll('main li[data-activity]'), (row) =>" +
          " Array.from(row.querySelectorAll('button svg')).some((icon) => icon.getClientRects().length > 0));",
      );
    // The pointer away from the rows, which would show the buttons of the one under it.
    desktop.xdotool("mousemove", "0", "0");
    await waitFor("the screen to settle", settled);
    expect((await iconsDrawn()).some(Boolean)).toBe(false);
    await shell.execute("document.querySelector('main li[data-activity] button').focus();");
    await waitFor("the first row's icons", async () => ((await iconsDrawn())[0] ? true : undefined));
    expect((await iconsDrawn()).slice(1).some(Boolean)).toBe(false);
    desktop.screenshotWindow("shell-schedule-row-focus.png");
    await shell.execute("document.activeElement.blur();");
    await waitFor("the icons to go with the buttons", async () =>
      (await iconsDrawn()).some(Boolean) ? undefined : true,
    );
  });

  it("draws each education tab", async () => {
    await shell.chooseSection("education");
    expect(await shell.bodyText()).toContain("Avg 80%");
    for (const tab of ["Subjects", "Homework", "Grades", "Reading"]) {
      await shell.press(`//button[@role='tab'][normalize-space(.)='${tab}']`);
      await shell.find(`//*[@role='tabpanel']//*[@data-tab='${tab.toLowerCase()}']`);
      await waitFor("the tab to settle", settled);
      desktop.screenshotWindow(`shell-education-${tab.toLowerCase()}.png`);
    }
  });
});
