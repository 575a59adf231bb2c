// The page's alert() and confirm() in the desktop window are native dialogs titled "Kinnest",
// modal to the window, with the page's text; Return answers yes, Escape no.
import { execFileSync } from "node:child_process";
import { describe, expect, it } from "vitest";
import { desktopForFile, DrivenShell, waitFor, type Desktop } from "./harness";

const { desktop, windows } = desktopForFile();

async function openWindow(): Promise<{ shell: DrivenShell; main: string }> {
  const shell = new DrivenShell(desktop);
  windows.current = shell;
  await shell.start();
  await shell.waitForPage();
  return { shell, main: desktop.windowId() };
}

/** Windows titled "Kinnest" other than the main one: the dialog, once it is up. */
function dialogWindow(d: Desktop, main: string): Promise<string> {
  return waitFor("the native dialog", () => {
    let found = "";
    try {
      found = d.xdotool("search", "--onlyvisible", "--name", "^Kinnest$");
    } catch {
      return undefined; // xdotool exits 1 when nothing matches
    }
    return found.split("\n").find((id) => id !== "" && id !== main);
  });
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
    const dialog = await dialogWindow(desktop, main);
    expect(desktop.xdotool("getwindowname", dialog)).toBe("Kinnest");
    // Modal to the main window: its transient parent, and the modal state the window manager sees.
    const props = execFileSync("xprop", ["-id", dialog, "WM_TRANSIENT_FOR", "_NET_WM_STATE"], {
      env: desktop.env,
      encoding: "utf8",
    });
    expect(props).toContain(`window id # 0x${Number(main).toString(16)}`);
    expect(props).toContain("_NET_WM_STATE_MODAL");
    if (key === "Return") desktop.screenshotRoot("shell-confirm-dialog.png");
    desktop.xdotool("windowactivate", "--sync", dialog);
    desktop.xdotool("key", "--clearmodifiers", key);
    expect(await answer(shell)).toBe(expected);
  });

  it("an alert waits for its OK", async () => {
    const { shell, main } = await openWindow();
    await ask(shell, "alert", "Saved.");
    const dialog = await dialogWindow(desktop, main);
    desktop.xdotool("windowactivate", "--sync", dialog);
    desktop.xdotool("key", "--clearmodifiers", "Escape");
    expect(await answer(shell)).toBe("undefined");
  });
});
