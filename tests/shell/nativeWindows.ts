// The shell's native windows on the test desktop by their kind. A name is not enough: GTK's tooltips
// (shown when a driven click leaves the pointer over a button with a title) are named after the app
// too, so windows are told apart by the type the window manager sees.
import { execFileSync } from "node:child_process";
import { type Desktop, waitFor } from "./harness";

function windowType(desktop: Desktop, id: string): string {
  try {
    return execFileSync("xprop", ["-id", id, "_NET_WM_WINDOW_TYPE"], { env: desktop.env, encoding: "utf8" });
  } catch {
    return ""; // gone meanwhile
  }
}

/** The visible windows whose name ends in "Kinnest", of the given type. */
function kinnestWindows(desktop: Desktop, type: "NORMAL" | "DIALOG"): string[] {
  let found = "";
  try {
    found = desktop.xdotool("search", "--onlyvisible", "--name", "Kinnest$");
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
  return found
    .split("\n")
    .filter((id) => id !== "" && windowType(desktop, id).includes(`_NET_WM_WINDOW_TYPE_${type}`));
}

/** The main window, once it is up. */
export function mainWindow(desktop: Desktop): Promise<string> {
  return waitFor("the main window", () => kinnestWindows(desktop, "NORMAL")[0]);
}

/** The native question or alert, once it is up. */
export function nativeDialog(desktop: Desktop): Promise<string> {
  return waitFor("the native dialog", () => kinnestWindows(desktop, "DIALOG")[0]);
}

/** The window a dialog is transient for (its parent), as X writes it: "0x40000e". */
export function transientParent(desktop: Desktop, dialog: string): string {
  const text = execFileSync("xprop", ["-id", dialog, "WM_TRANSIENT_FOR"], { env: desktop.env, encoding: "utf8" });
  return /window id # (0x[0-9a-f]+)/.exec(text)?.[1] ?? "";
}

export const hexId = (id: string) => `0x${Number(id).toString(16)}`;
