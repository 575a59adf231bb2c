// The page's notifications in the desktop window go to the desktop's notification service on the
// session bus: with the app's name and icon, the body escaped for a service that reads markup, a
// default action whose activation reaches the page, and one notification per tag on screen.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { desktopForFile, DrivenShell, waitFor } from "./harness";
import { NotificationService } from "./notificationService";

const { desktop, windows } = desktopForFile();
const service = new NotificationService(desktop);

beforeAll(async () => {
  await service.start();
  // Granted in an earlier run: the shell remembers the app's grant.
  const dataDir = join(desktop.env.XDG_DATA_HOME!, "kinnest");
  mkdirSync(dataDir, { recursive: true });
  writeFileSync(join(dataDir, "notification-grants"), "kinnest://app\n");
  return () => service.stop();
});

async function openWindow(): Promise<DrivenShell> {
  const shell = new DrivenShell(desktop);
  windows.current = shell;
  await shell.start();
  await shell.waitForPage();
  return shell;
}

/** Shows a page notification and notes its clicks in window.clicks. */
const show = (shell: DrivenShell, title: string, body: string, tag: string) =>
  shell.execute<string>(
    `window.clicks = window.clicks || [];
     const n = new Notification(arguments[0], { body: arguments[1], tag: arguments[2] });
     n.onclick = () => window.clicks.push(arguments[2]);
     return Notification.permission;`,
    [title, body, tag],
  );

describe("page notifications on the desktop", () => {
  it("arrive with the app's name and icon, an escaped body and a default action", async () => {
    const shell = await openWindow();
    const before = service.notifications().length;
    expect(await show(shell, "Pay <water> bill", "Ann & Bo • <b>today</b>", "first")).toBe("granted");
    const sent = await service.nth(before + 1);
    expect(sent).toMatchObject({
      app_name: "Kinnest",
      app_icon: "kinnest",
      summary: "Pay <water> bill",
      body: "Ann &amp; Bo • &lt;b&gt;today&lt;/b&gt;",
      replaces_id: 0,
      expire_timeout: -1,
    });
    expect(sent.actions.slice(0, 2)).toEqual(["default", "Open"]);
    expect(sent.hints["desktop-entry"]).toBe("kinnest");
    // The window icon's pixels: 32 × 32, RGBA.
    expect(sent.hints["image-data"]).toEqual([32, 32, 128, true, 8, 4, 32 * 32 * 4]);
  });

  it("replace an earlier notification of the same tag, and stack those of another", async () => {
    const shell = await openWindow();
    const before = service.notifications().length;
    await show(shell, "One", "first", "reminder-a");
    const first = await service.nth(before + 1);
    await show(shell, "One again", "second", "reminder-a");
    const second = await service.nth(before + 2);
    expect(second.replaces_id).toBe(first.id);
    expect(second.id).toBe(first.id);
    await show(shell, "Other", "third", "reminder-b");
    const third = await service.nth(before + 3);
    expect(third.replaces_id).toBe(0);
    expect(third.id).not.toBe(first.id);
  });

  it("hand the default action to the page as a click, and ignore actions of others' notifications", async () => {
    const shell = await openWindow();
    const before = service.notifications().length;
    await show(shell, "Click me", "", "clickable");
    const sent = await service.nth(before + 1);
    service.invoke(sent.id + 1000, "default"); // not ours
    service.invoke(sent.id, "default");
    await waitFor("the page's click", async () =>
      (await shell.execute<string[]>("return window.clicks;")).includes("clickable") || undefined,
    );
    expect(await shell.execute<string[]>("return window.clicks;")).toEqual(["clickable"]);
  });

  it("are taken off the desktop when the page closes them", async () => {
    const shell = await openWindow();
    const before = service.notifications().length;
    await shell.execute("window.closable = new Notification('Closable', { tag: 'closable' });");
    const sent = await service.nth(before + 1);
    await shell.execute("window.closable.close();");
    await waitFor("CloseNotification", () =>
      service.calls().some((c) => c.call === "CloseNotification" && c.id === sent.id) || undefined,
    );
  });
});
