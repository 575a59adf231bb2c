// The kit's inputs in the desktop window: a member's birthday typed as digits through real key
// events (WebKitGTK's own date pop-up takes no digits), stored as the date they spell.
import { existsSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { Desktop, DrivenShell, householdAddress, shellBinary, waitFor } from "./harness";

const backend = { url: inject("backendUrl"), anonKey: inject("anonKey") };
const desktop = new Desktop();
let shell: DrivenShell;

beforeAll(async () => {
  if (!existsSync(shellBinary)) throw new Error(`no shell test build at ${shellBinary}`);
  await desktop.start();
  const address = await householdAddress(backend, "inputs", "The Ferreira family");
  shell = new DrivenShell(desktop);
  await shell.start([address]);
  await shell.waitForPage();
});

afterAll(async () => {
  await shell?.stop();
  await desktop.stop();
});

/** Types into the element as a person does, one key event per character. */
async function type(element: string, text: string) {
  await shell.command("POST", `/element/${element}/value`, { text });
}

describe("inputs in the desktop window", () => {
  it("takes a birthday typed as digits", async () => {
    await shell.press("//*[@data-frame='sidebar']//button[@data-section='family']");
    await shell.press("//main//button[contains(normalize-space(.), 'member')]");
    const dialog = "//*[@role='dialog']";
    await type(await shell.find(`${dialog}//input[@type='text']`), "Grandma Ines");
    const birthday = await shell.find(`${dialog}//input[@data-kind='date']`);
    await shell.command("POST", `/element/${birthday}/click`, {});
    await type(birthday, "19521107");
    expect(await shell.execute<string>("return document.querySelector('input[data-kind=date]').value;")).toBe(
      "1952-11-07",
    );
    await desktop.screenshotWindow("shell-member-birthday.png");
    await shell.press(`${dialog}//button[normalize-space(.)='Save']`);
    const stored = await waitFor("the member in the stored document", async () => {
      const members = await shell.execute<{ name: string; birthDate?: string }[]>(
        "return JSON.parse(localStorage.getItem('kinnest.v1') || '{}').members || [];",
      );
      return members.find((m) => m.name === "Grandma Ines");
    });
    expect(stored.birthDate).toBe("1952-11-07");
  });
});
