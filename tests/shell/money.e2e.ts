// Finances and goals in the real shell's window, signed in with a household: "Export CSV" saves the
// file into the Downloads folder without overwriting, a desktop notification says where it went and
// opens the folder, and screenshots of both screens wide and narrow.
import { appendFileSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import type { FamilyState } from "../../app/state/types";
import { Desktop, DrivenShell, householdAddress, shellBinary, waitFor } from "./harness";
import { NotificationService } from "./notificationService";

const backend = { url: inject("backendUrl"), anonKey: inject("anonKey") };
const desktop = new Desktop();
const service = new NotificationService(desktop);
let shell: DrivenShell;

const sidebar = "//*[@data-frame='sidebar']";

function localToday(): string {
  const d = new Date();
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}
const month = localToday().slice(0, 7);

const family: Partial<FamilyState> = {
  members: [
    { id: "m1", name: "Maya", role: "parent", age: "41", color: "#6366f1" },
    { id: "m2", name: "Sam", role: "kid", age: "9", color: "#f59e0b" },
  ],
  finances: {
    monthlyIncome: 3000,
    categories: [
      { id: "c1", name: "Groceries", budgeted: 400, color: "#10b981" },
      { id: "c2", name: "Kids, school", budgeted: 100, color: "#f59e0b" },
      { id: "c3", name: "Fun", budgeted: 0, color: "#ec4899" },
    ],
    transactions: [
      { id: "t1", date: `${month}-01`, type: "income", amount: 1250.5, memberId: "m1", note: "Salary", recurring: "monthly" },
      { id: "t2", date: `${month}-02`, type: "expense", amount: 42.5, categoryId: "c1", memberId: "m1", note: 'The "big" shop' },
      { id: "t3", date: `${month}-02`, type: "expense", amount: 130, categoryId: "c2", memberId: "m2", note: "Shoes" },
      { id: "t4", date: `${month}-01`, type: "expense", amount: 30, categoryId: "c3", note: "=1+2" },
    ],
  },
  goals: [
    {
      id: "g1",
      memberId: "m1",
      category: "financial",
      title: "Emergency fund",
      description: "Three months of costs",
      targetDate: `${month}-01`,
      progress: 33,
      milestones: [
        { id: "s1", title: "Open the account", done: true },
        { id: "s2", title: "First $1,000", done: false },
        { id: "s3", title: "Half way", done: false },
      ],
    },
    { id: "g2", memberId: "m2", category: "education", title: "Read 20 books", description: "", targetDate: "", progress: 100, milestones: [] },
  ],
};

// The file as the export writes it: by date, ties in stored order, no line break after the last line.
const expectedFile = [
  "date,type,amount,category,member,note",
  `${month}-01,income,1250.5,,Maya,"Salary"`,
  `${month}-01,expense,30,Fun,,"'=1+2"`,
  `${month}-02,expense,42.5,Groceries,Maya,"The ""big"" shop"`,
  `${month}-02,expense,130,"Kids, school",Sam,"Shoes"`,
].join("\n");

/** Whether every finite animation of the page (the fade of a fresh screen) has run to its end. */
const settled = () =>
  shell.execute<boolean>(
    "return document.getAnimations().every((a) => a.playState !== 'running' || a.effect.getTiming().iterations === Infinity);",
  );


/** The folders the desktop was asked to open: a stand-in file manager notes them one a line. */
const foldersLog = () => join(desktop.home, "folders-opened.log");

beforeAll(async () => {
  if (!existsSync(shellBinary)) throw new Error(`no shell test build at ${shellBinary}`);
  await desktop.start();
  await service.start();
  const applications = join(desktop.env.XDG_DATA_HOME!, "applications");
  mkdirSync(applications, { recursive: true });
  writeFileSync(
    join(applications, "e2e-files.desktop"),
    [
      "[Desktop Entry]",
      "Type=Application",
      "Name=E2E Files",
      `Exec=/bin/sh -c 'echo "$1" >> "${foldersLog()}"' e2e-files %u`,
      "MimeType=inode/directory;",
      "",
    ].join("\n"),
  );
  appendFileSync(join(desktop.env.XDG_CONFIG_HOME!, "mimeapps.list"), "inode/directory=e2e-files.desktop\n");

  const address = await householdAddress(backend, "money", "The Money family", family);
  shell = new DrivenShell(desktop);
  await shell.start([address]);
  await shell.waitForPage();
  await shell.find(`${sidebar}//nav[@aria-label='Sections']`, 30_000);
});

afterAll(async () => {
  await shell?.stop();
  await service.stop();
  await desktop.stop();
});

describe("finances in the desktop window", () => {
  // The button's export revokes the Blob's address right after its click, so this also holds that
  // the window's download does not race the revoke.
  it("saves each export into Downloads without overwriting, and says where it went", async () => {
    await shell.chooseSection("finances");
    await shell.find("//main//*[@data-transaction='t3']");
    const downloads = join(desktop.home, "Downloads");
    const before = service.notifications().length;

    const export1 = async () => {
      const dates = [new Date().toISOString().slice(0, 10)];
      await shell.press("//main//button[normalize-space(.)='Export CSV']");
      dates.push(new Date().toISOString().slice(0, 10));
      return dates;
    };
    const firstDates = await export1();
    const first = await waitFor("the first file", () =>
      existsSync(downloads)
        ? readdirSync(downloads).find((name) => firstDates.some((d) => name === `kinnest-finances-${d}.csv`))
        : undefined,
    );
    await waitFor("its contents", () => readFileSync(join(downloads, first), "utf8") === expectedFile || undefined);
    const date = first.slice("kinnest-finances-".length, -".csv".length);

    await export1();
    const second = `kinnest-finances-${date} (1).csv`;
    await waitFor("the second file", () => existsSync(join(downloads, second)) || undefined);
    await waitFor("its contents", () => readFileSync(join(downloads, second), "utf8") === expectedFile || undefined);
    expect(readdirSync(downloads).sort()).toEqual([second, first].sort());
    // Byte for byte: UTF-8 without a byte-order mark, LF only, no line break at the end.
    const bytes = readFileSync(join(downloads, first));
    expect(bytes.subarray(0, 4).toString("latin1")).toBe("date");
    expect(bytes.includes(13)).toBe(false);
    expect(bytes.at(-1)).not.toBe(10);

    const notices = [await service.nth(before + 1), await service.nth(before + 2)];
    expect(notices.map((n) => n.summary)).toEqual([`Saved ${first} to Downloads`, `Saved ${second} to Downloads`]);
    expect(notices[0]).toMatchObject({ app_name: "Kinnest", body: downloads });
    expect(notices[0].actions).toEqual(["default", "Open folder"]);

    // Its action opens the folder in the desktop's file manager.
    service.invoke(notices[1].id, "default");
    const opened = await waitFor("the folder to open", () =>
      existsSync(foldersLog()) ? readFileSync(foldersLog(), "utf8").trim() || undefined : undefined,
    );
    // A desktop entry's %u may be handed a local folder as its path or as a file: address.
    expect([downloads, `file://${downloads}`]).toContain(opened);
    expect(await shell.execute<string>("return location.origin;")).toBe("kinnest://app");
  });

  it("draws both screens wide and narrow", async () => {
    for (const [size, rect] of [
      ["wide", { width: 1200, height: 800 }],
      ["narrow", { width: 480, height: 860 }],
    ] as const) {
      await shell.command("POST", "/window/rect", rect);
      await waitFor("the window size", async () => (await shell.execute<number>("return innerWidth;")) === rect.width || undefined);
      for (const section of ["finances", "goals"]) {
        if (size === "wide") await shell.chooseSection(section);
        else {
          await shell.press("//*[@data-frame='bottombar']//button[normalize-space(.)='More']");
          await shell.press(`//*[@data-frame='sheet']//button[@data-section='${section}']`);
          await shell.find(`//main//*[@data-section='${section}']//h1`);
        }
        await waitFor("the screen to settle", settled);
        desktop.screenshotWindow(`shell-${section}-${size}.png`);
      }
    }
    expect(await shell.bodyText()).toContain("Emergency fund");
  });
});
