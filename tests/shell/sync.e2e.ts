// Two desktop windows of one household, each with its own data folders as two devices have: a
// member added in one is drawn in the other, both ways, and neither window loses the other's
// change or its own.
import { existsSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { createHousehold, joinHousehold } from "../../app/cloud/households";
import { pushState } from "../../app/cloud/householdState";
import { defaultState } from "../../app/state/defaults";
import { Desktop, DrivenShell, returningAddress, shellBinary, signInFromNode, waitFor } from "./harness";

const backend = { url: inject("backendUrl"), anonKey: inject("anonKey") };
const desktop = new Desktop();
let first: DrivenShell;
let second: DrivenShell;

const ana = { id: "m-ana", name: "Ana Lindqvist", role: "parent", age: "41", color: "#6366f1" };

beforeAll(async () => {
  if (!existsSync(shellBinary)) throw new Error(`no shell test build at ${shellBinary}`);
  await desktop.start();
  const stamp = `${process.pid}-${Date.now().toString(36)}`;
  const emails = [`two-windows-a-${stamp}@example.com`, `two-windows-b-${stamp}@example.com`];
  // Two parents of one household whose stored document holds one member.
  const parentA = await signInFromNode(backend, emails[0]);
  const household = await createHousehold("The Lindqvist family", parentA.userId, parentA.client);
  expect(await pushState(household.id, { ...defaultState(), members: [ana] }, parentA.userId, parentA.client)).toBe(true);
  const parentB = await signInFromNode(backend, emails[1]);
  await joinHousehold(household.invite_code, parentB.userId, parentB.client);
  for (const parent of [parentA, parentB]) parent.client.auth.stopAutoRefresh();

  first = new DrivenShell(desktop);
  await first.start([await returningAddress(backend, emails[0])]);
  // The second device: its own local store and its own claim to be the one window.
  const own = join(desktop.home, "second-device");
  second = new DrivenShell(desktop, { XDG_DATA_HOME: join(own, "data"), XDG_CACHE_HOME: join(own, "cache") });
  await second.start([await returningAddress(backend, emails[1])]);
  for (const window of [first, second]) {
    await window.waitForPage();
    await window.chooseSection("family");
    await window.find(`//main//li//p[normalize-space(.)='${ana.name}']`, 30_000);
  }
}, 120_000);

afterAll(async () => {
  await first?.stop();
  await second?.stop();
  await desktop.stop();
});

const drawnNames = (window: DrivenShell) =>
  window.execute<string[]>(
    "return Array.from(document.querySelectorAll('main [data-section=family] li p'), (p) => p.textContent.trim());",
  );

/** Adds a member through the Members screen's dialog, as a person does. */
async function addMember(window: DrivenShell, name: string) {
  await window.press("//main//button[normalize-space(.)='Add member']");
  const dialog = "//*[@role='dialog']";
  await window.command("POST", `/element/${await window.find(`${dialog}//input[@type='text']`)}/value`, { text: name });
  await window.press(`${dialog}//button[normalize-space(.)='Save']`);
}

/** The names a window's local store holds. */
const storedNames = (window: DrivenShell) =>
  window.execute<string[]>(
    "return (JSON.parse(localStorage.getItem('kinnest.v1') || '{}').members || []).map((m) => m.name);",
  );

describe("two desktop windows of one household", () => {
  it("draws a member added in either window in the other, keeping both", async () => {
    await addMember(first, "Ida Lindqvist");
    await waitFor("the first window's member in the second", async () =>
      (await drawnNames(second)).includes("Ida Lindqvist") || undefined,
    );

    await addMember(second, "Jon Lindqvist");
    await waitFor("the second window's member in the first", async () =>
      (await drawnNames(first)).includes("Jon Lindqvist") || undefined,
    );
    const everyone = [ana.name, "Ida Lindqvist", "Jon Lindqvist"].sort();
    for (const window of [first, second]) {
      expect((await drawnNames(window)).filter((name) => everyone.includes(name)).sort()).toEqual(everyone);
      // Each device's own local store holds the household's document as drawn.
      await waitFor("the document in the window's local store", async () =>
        (await storedNames(window)).sort().join() === everyone.join() || undefined,
      );
    }
    // Both windows, as the window manager placed them.
    desktop.screenshotRoot("shell-two-windows.png");
  });
});
