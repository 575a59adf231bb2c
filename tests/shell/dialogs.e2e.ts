// The page's alert() and confirm() in the desktop window are native dialogs titled "Kinnest",
// modal to the window, with the page's text; Return answers yes, Escape no.
import { execFileSync } from "node:child_process";
import { describe, expect, it } from "vitest";
import { desktopForFile, DrivenShell, waitFor } from "./harness";
import { hexId, mainWindow, nativeDialog, transientParent } from "./nativeWindows";

const { desktop, windows } = desktopForFile();

async function openWindow(): Promise<{ shell: DrivenShell; main: string }> {
  const shell = new DrivenShell(desktop);
  windows.current = shell;
  await shell.start();
  await shell.waitForPage();
  return { shell, main: await mainWindow(desktop) };
}

/** Asks from the page without waiting: the page's script stays in confirm() until it is answered. */
const ask = (shell: DrivenShell, kind: "confirm" | "alert", text: string) =>
  shell.execute(
    `window.answer = undefined;
     setTimeout(() => { window.answer = String(${kind}(arguments[0])); }, 0);`,
    [text],
  );

const answer = (shell: DrivenShell) =>
  waitFor("the page's answer", () => shell.execute<string | null>("return window.answer;"));

describe("script dialogs in the desktop window", () => {
  it.each([
    ["Return", "true"],
    ["Escape", "false"],
  ])("a question answered with %s gives %s", async (key, expected) => {
    const { shell, main } = await openWindow();
    await ask(shell, "confirm", "Remove all checked items?");
    const dialog = await nativeDialog(desktop);
    expect(desktop.xdotool("getwindowname", dialog)).toBe("Kinnest");
    // Modal to the main window: its transient parent, and the modal state the window manager sees.
    expect(transientParent(desktop, dialog)).toBe(hexId(main));
    const state = execFileSync("xprop", ["-id", dialog, "_NET_WM_STATE"], { env: desktop.env, encoding: "utf8" });
    expect(state).toContain("_NET_WM_STATE_MODAL");
    if (key === "Return") desktop.screenshotRoot("shell-confirm-dialog.png");
    desktop.xdotool("windowactivate", "--sync", dialog);
    desktop.xdotool("key", "--clearmodifiers", key);
    expect(await answer(shell)).toBe(expected);
  });

  it("an alert waits for its OK", async () => {
    const { shell } = await openWindow();
    await ask(shell, "alert", "Saved.");
    const dialog = await nativeDialog(desktop);
    desktop.xdotool("windowactivate", "--sync", dialog);
    desktop.xdotool("key", "--clearmodifiers", "Escape");
    expect(await answer(shell)).toBe("undefined");
  });
});
