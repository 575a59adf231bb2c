// Reminders, chores and shopping in the real shell, with a notification service on the desktop's
// session bus: the permission banner gone for good after "Enable", a due reminder on the desktop with
// its title and body, its click bringing the window forward on Reminders, and the shopping question
// answered in the native dialog. Screenshots of the three screens, wide and narrow.
import { existsSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import type { FamilyState } from "../../app/state/types";
import { Desktop, DrivenShell, householdAddress, shellBinary, waitFor } from "./harness";
import { hexId, mainWindow, nativeDialog, transientParent } from "./nativeWindows";
import { NotificationService } from "./notificationService";

const backend = { url: inject("backendUrl"), anonKey: inject("anonKey") };
const desktop = new Desktop();
const service = new NotificationService(desktop);
let shell: DrivenShell;
let startAddress = "";

const sidebar = "//*[@data-frame='sidebar']";
const today = () => {
  const t = new Date();
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${t.getFullYear()}-${pad(t.getMonth() + 1)}-${pad(t.getDate())}`;
};

function family(): Partial<FamilyState> {
  const now = Date.now();
  return {
    members: [
      { id: "ann", name: "Ann Okafor", role: "parent", age: "", color: "#6366f1" },
      { id: "leo", name: "Leo", role: "kid", age: "8", color: "#f59e0b" },
    ],
    reminders: [
      { id: "r1", memberId: "ann", title: "Book the dentist", datetime: new Date(now + 26 * 3_600_000).toISOString(), repeat: "none", done: false },
      { id: "r2", memberId: "leo", title: "Library books back", datetime: new Date(now - 3 * 3_600_000).toISOString(), repeat: "weekly", done: false },
      { id: "r3", memberId: "ann", title: "Renew the car insurance", datetime: new Date(now - 50 * 3_600_000).toISOString(), repeat: "none", done: true },
    ],
    chores: [
      { id: "c1", title: "Make the bed", assigneeId: "leo", recurrence: "daily", days: [], points: 2, notes: "Pillows on top" },
      { id: "c2", title: "Feed the cat", assigneeId: "ann", recurrence: "daily", days: [], points: 1, notes: "" },
      { id: "c3", title: "Water the plants", assigneeId: "leo", recurrence: "weekly", days: ["sat", "wed"], points: 3, notes: "" },
    ],
    choreLog: [{ id: "l1", choreId: "c1", memberId: "leo", date: today(), points: 2 }],
    shopping: [
      { id: "s1", name: "Milk", category: "groceries", addedById: "ann", purchased: false, addedAt: new Date(now).toISOString() },
      { id: "s2", name: "Bread", category: "groceries", purchased: true, addedAt: new Date(now - 1000).toISOString() },
      { id: "s3", name: "Plasters", category: "health", addedById: "leo", purchased: false, addedAt: new Date(now - 2000).toISOString() },
    ],
  };
}

async function openWindow(): Promise<void> {
  shell = new DrivenShell(desktop);
  await shell.start([startAddress]);
  await shell.waitForPage();
  await shell.find(`${sidebar}//nav[@aria-label='Sections']`, 30_000);
}


const heading = () => shell.execute<string>("return document.querySelector('main h1').textContent;");
const hasBanner = () => shell.execute<boolean>("return document.body.innerText.includes('Allow browser notifications');");
const settled = () =>
  shell.execute<boolean>(
    "return document.getAnimations().every((a) => a.playState !== 'running' || a.effect.getTiming().iterations === Infinity);",
  );

async function screenshots(name: string): Promise<void> {
  await waitFor("the screen to settle", settled);
  desktop.screenshotWindow(`shell-${name}-wide.png`);
  await shell.command("POST", "/window/rect", { width: 600, height: 900 });
  await waitFor("the narrow layout", () => shell.execute<boolean>("return innerWidth < 1024;"));
  await waitFor("the screen to settle", settled);
  desktop.screenshotWindow(`shell-${name}-narrow.png`);
  await shell.command("POST", "/window/rect", { width: 1200, height: 800 });
  await waitFor("the wide layout", () => shell.execute<boolean>("return innerWidth >= 1024;"));
}

beforeAll(async () => {
  if (!existsSync(shellBinary)) throw new Error(`no shell test build at ${shellBinary}`);
  await desktop.start();
  await service.start();
  startAddress = await householdAddress(backend, "tasks", "The Okafor family", family());
});

afterAll(async () => {
  await shell?.stop();
  await service.stop();
  await desktop.stop();
});

describe("household tasks in the desktop window", () => {
  it("Enable grants notifications from the click, and the banner stays away after a restart", async () => {
    await openWindow();
    await shell.chooseSection("reminders");
    expect(await hasBanner()).toBe(true);
    expect(await shell.execute("return Notification.permission;")).toBe("default");
    await shell.press("//main//button[normalize-space(.)='Enable']");
    await waitFor("the banner to go", async () => !(await hasBanner()) || undefined);
    // The local store takes the change once the changes pause.
    const settings = await waitFor("the settings in the local store", () =>
      shell.execute<Record<string, unknown> | null>(
        "const s = JSON.parse(localStorage.getItem('kinnest.v1') || '{}').settings; return s && s.remindersAsked ? s : null;",
      ),
    );
    expect(settings).toMatchObject({ remindersAsked: true, notificationsAllowed: true });

    expect(await shell.close()).toBe(0);
    await openWindow();
    await shell.chooseSection("reminders");
    expect(await shell.execute("return Notification.permission;")).toBe("granted");
    expect(await hasBanner()).toBe(false);
  });

  it("shows a due reminder on the desktop; its click brings the window forward on Reminders", async () => {
    const before = service.notifications().length;
    // Due at the start of this minute, added in the window.
    await shell.press("//main//button[normalize-space(.)='Add reminder']");
    await shell.find("//*[@role='dialog']");
    const local = await shell.execute<string>(`
      const t = new Date(); const pad = (n) => String(n).padStart(2, "0");
      return t.getFullYear() + "-" + pad(t.getMonth() + 1) + "-" + pad(t.getDate()) + "T" + pad(t.getHours()) + ":" + pad(t.getMinutes());`);
    const title = await shell.find("//*[@role='dialog']//input[@placeholder='e.g. \"Pay water bill\"']");
    await shell.command("POST", `/element/${title}/value`, { text: "Pay the water bill & <b>rates</b>" });
    // "When" is a date box and a time box; each is typed into as a person would.
    const [date, time] = local.split("T");
    for (const [kind, text] of [["date", date], ["time", time]]) {
      const box = await shell.find(`//*[@role='dialog']//*[@data-kind='datetime']//input[@data-kind='${kind}']`);
      await shell.command("POST", `/element/${box}/clear`, {});
      await shell.command("POST", `/element/${box}/value`, { text });
    }
    await shell.press("//*[@role='dialog']//button[normalize-space(.)='Save']");

    const sent = await service.nth(before + 1);
    // The local store takes the new reminder once the changes pause.
    const expectedBody = await waitFor("the reminder in the local store", () =>
      shell.execute<string | null>(
        `const r = (JSON.parse(localStorage.getItem('kinnest.v1') || '{}').reminders || []).find((x) => x.title.startsWith('Pay'));
         return r ? new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' })
           .format(new Date(r.datetime)).replace(/\\u202f/g, ' ') : null;`,
      ),
    );
    expect(sent.app_name).toBe("Kinnest");
    expect(sent.summary).toBe("Pay the water bill & <b>rates</b>");
    expect(sent.body).toBe(`Ann Okafor • ${expectedBody}`);
    expect(sent.actions).toContain("default");
    // Once: another change of the document runs the check again without a second notification.
    await shell.chooseSection("home");
    await shell.chooseSection("chores");
    await shell.press("(//main//button[starts-with(@aria-label, 'Toggle chore')])[1]");
    await shell.chooseSection("home");
    expect(service.notifications().length).toBe(before + 1);

    const main = await mainWindow(desktop);
    desktop.xdotool("windowminimize", "--sync", main);
    service.invoke(sent.id, "default");
    await waitFor("the window in front", () => {
      try {
        return desktop.xdotool("getactivewindow") === main || undefined;
      } catch {
        return undefined;
      }
    });
    await waitFor("the reminders", async () => (await heading()) === "Reminders" || undefined);
    await screenshots("reminders");
  });

  it("asks Remove all checked items? in the native dialog: Escape keeps them, Return removes them", async () => {
    await shell.chooseSection("shopping");
    const main = await mainWindow(desktop);
    const purchasedCount = () =>
      shell.execute<number>("return JSON.parse(localStorage.getItem('kinnest.v1')).shopping.filter((i) => i.purchased).length;");
    expect(await purchasedCount()).toBe(1);
    await screenshots("shopping");

    for (const [key, left] of [
      ["Escape", 1],
      ["Return", 0],
    ] as const) {
      // The page waits in the question until it is answered, and so does the click.
      const clicking = shell.press("//main//button[normalize-space(.)='Clear purchased']");
      const dialog = await nativeDialog(desktop);
      expect(desktop.xdotool("getwindowname", dialog)).toBe("Kinnest");
      expect(transientParent(desktop, dialog)).toBe(hexId(main));
      if (key === "Escape") desktop.screenshotRoot("shell-shopping-question.png");
      desktop.xdotool("windowactivate", "--sync", dialog);
      desktop.xdotool("key", "--clearmodifiers", key);
      await clicking;
      await waitFor(`the answer to ${key}`, async () => (await purchasedCount()) === left || undefined);
    }
    expect(await shell.bodyText()).not.toContain("Clear purchased");
    expect(await shell.bodyText()).toContain("Milk");
  });

  it("draws the chores", async () => {
    await shell.chooseSection("chores");
    expect(await shell.bodyText()).toContain("🔥 1d");
    await screenshots("chores");
  });
});
