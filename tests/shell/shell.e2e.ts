// The real shell under Xvfb, driven through WebKitWebDriver.
import { existsSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { desktopForFile, DrivenShell, sleep, waitFor } from "./harness";

const { desktop, windows } = desktopForFile();

async function openShell(args: string[] = []): Promise<DrivenShell> {
  const shell = new DrivenShell(desktop);
  windows.current = shell;
  await shell.start(args);
  await shell.waitForPage();
  return shell;
}

interface Rect {
  width: number;
  height: number;
}

describe("the window", () => {
  it("opens at 1200 × 800 with the page from the app scheme", async () => {
    const s = await openShell();
    const page = await s.execute<{ title: string; origin: string; secure: boolean; inner: Rect }>(
      "return { title: document.title, origin: location.origin, secure: isSecureContext, inner: { width: innerWidth, height: innerHeight } };",
    );
    expect(page.origin).toBe("kinnest://app");
    expect(page.secure).toBe(true);
    expect(page.title).toMatch(/Kinnest$/);
    expect(page.inner).toEqual({ width: 1200, height: 800 });
    const rect = await s.command<Rect>("GET", "/window/rect");
    expect([rect.width, rect.height]).toEqual([1200, 800]);
    // The window title follows the page's.
    const id = desktop.windowId();
    expect(desktop.xdotool("getwindowname", id)).toBe(page.title);
    await s.execute("document.title = '(3) Kinnest';");
    await waitFor("the new title", () =>
      desktop.xdotool("getwindowname", id) === "(3) Kinnest" || undefined,
    );
    await s.screenshot("shell-window.png");
    desktop.screenshotRoot("shell-desktop.png");
  });

  it("cannot be made smaller than 480 × 600", async () => {
    const s = await openShell();
    await s.command("POST", "/window/rect", { width: 300, height: 300 });
    await sleep(500);
    const rect = await s.command<Rect>("GET", "/window/rect");
    expect(rect.width).toBeGreaterThanOrEqual(480);
    expect(rect.height).toBeGreaterThanOrEqual(600);
    const inner = await s.execute<Rect>("return { width: innerWidth, height: innerHeight };");
    expect(inner).toEqual({ width: 480, height: 600 });
    // And through the window manager, as a user dragging the frame would.
    const id = desktop.windowId();
    desktop.xdotool("windowsize", id, "200", "200");
    await sleep(500);
    const dragged = await s.execute<Rect>("return { width: innerWidth, height: innerHeight };");
    expect(dragged.width).toBeGreaterThanOrEqual(480);
    expect(dragged.height).toBeGreaterThanOrEqual(600);
    await s.screenshot("shell-minimum-size.png");
  });

  it("ignores zoom keys and ctrl+wheel", async () => {
    const s = await openShell();
    await s.execute(`
      window.zoomKeysE2e = 0; window.zoomWheelsE2e = 0;
      addEventListener('keydown', (e) => { if (e.ctrlKey) window.zoomKeysE2e++; });
      addEventListener('wheel', (e) => { if (e.ctrlKey) window.zoomWheelsE2e++; });`);
    const id = desktop.windowId();
    desktop.xdotool("windowactivate", id);
    desktop.xdotool("windowfocus", id);
    await sleep(300);
    desktop.xdotool("key", "ctrl+plus", "ctrl+plus", "ctrl+equal", "ctrl+minus", "ctrl+minus");
    desktop.xdotool("mousemove", "--window", id, "600", "400");
    desktop.xdotool("keydown", "ctrl", "click", "4", "click", "4", "click", "5", "keyup", "ctrl");
    await sleep(500);
    const seen = await s.execute<{ keys: number; wheels: number; inner: Rect }>(
      "return { keys: window.zoomKeysE2e, wheels: window.zoomWheelsE2e, inner: { width: innerWidth, height: innerHeight } };",
    );
    // The keys and wheel turns reached the page, and nothing zoomed.
    expect(seen.keys).toBeGreaterThanOrEqual(5);
    expect(seen.wheels).toBeGreaterThanOrEqual(3);
    expect(seen.inner).toEqual({ width: 1200, height: 800 });
  });
});

// The processes a shell started, found through their parent.
function childrenOf(pid: number): number[] {
  return readdirSync("/proc")
    .filter((entry) => /^\d+$/.test(entry))
    .filter((entry) => {
      try {
        const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
        return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]) === pid;
      } catch {
        return false;
      }
    })
    .map(Number);
}

const environmentOf = (pid: number) => readFileSync(`/proc/${pid}/environ`, "utf8").split("\0");

describe("drawing without hardware acceleration", () => {
  // What the web process inherits tells what the shell set before GTK and WebKit started; GDK's GL
  // probing would have loaded Mesa's GLX into the shell.
  it.each([
    { start: "the shipped policy", args: [], env: {}, gdkGl: "disable", dmabuf: "1", glx: false },
    { start: "the user's own choice of renderer", args: [], env: { WEBKIT_DISABLE_DMABUF_RENDERER: "0" }, gdkGl: "disable", dmabuf: "0", glx: false },
    { start: "hardware acceleration", args: ["--hardware-acceleration=always"], env: {}, gdkGl: undefined, dmabuf: undefined, glx: true },
  ])("with $start: GDK_GL $gdkGl, WEBKIT_DISABLE_DMABUF_RENDERER $dmabuf", async ({ args, env, gdkGl, dmabuf, glx }) => {
    const { child, exit } = desktop.launch(args, env);
    const web = await waitFor("the web process", () =>
      childrenOf(child.pid!).find((pid) => {
        try {
          return readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("WebKitWebProces");
        } catch {
          return false;
        }
      }),
    );
    await waitFor("the window", () => {
      try {
        return desktop.windowId() || undefined;
      } catch {
        return undefined;
      }
    });
    const inherited = environmentOf(web);
    const value = (name: string) => inherited.find((line) => line.startsWith(`${name}=`))?.slice(name.length + 1);
    expect(value("GDK_GL")).toBe(gdkGl);
    expect(value("WEBKIT_DISABLE_DMABUF_RENDERER")).toBe(dmabuf);
    expect(readFileSync(`/proc/${child.pid}/maps`, "utf8").includes("libGLX_mesa")).toBe(glx);
    child.kill("SIGTERM");
    expect(await exit).toBe(0);
  });
});

describe("the app scheme", () => {
  it("answers from the embedded files with their types and the app's origin", async () => {
    const s = await openShell();
    interface Answer {
      path: string;
      status: number;
      type: string;
      allow: string;
      csp: string | null;
      start: string;
    }
    const answers = await s.executeAsync<Answer[]>(`
      const done = arguments[arguments.length - 1];
      Promise.all(['/manifest.json', '/icon%2Esvg', '/unknown/path', '/'].map(async (path) => {
        const r = await fetch(path);
        const text = await r.text();
        return { path, status: r.status, type: r.headers.get('content-type'),
                 allow: r.headers.get('access-control-allow-origin'),
                 csp: r.headers.get('content-security-policy'), start: text.slice(0, 15) };
      })).then(done, (e) => done(String(e)));`);
    const served = (path: string, type: string, start: unknown) => ({
      path,
      status: 200,
      type,
      allow: "kinnest://app",
      csp: null,
      start,
    });
    expect(answers).toEqual([
      served("/manifest.json", "application/json", expect.stringContaining("{")),
      served("/icon%2Esvg", "image/svg+xml", '<svg xmlns="htt'),
      served("/unknown/path", "text/html", "<!doctype html>"),
      served("/", "text/html", "<!doctype html>"),
    ]);
  });
});

describe("the page's life between runs", () => {
  it("keeps localStorage across a restart, and a closed window ends the process with 0", async () => {
    const first = await openShell();
    const value = `kept-${Date.now()}`;
    await first.execute("localStorage.setItem('kinnest.shell-e2e', arguments[0]);", [value]);
    expect(await first.close()).toBe(0);

    const second = await openShell();
    expect(await second.execute<string>("return localStorage.getItem('kinnest.shell-e2e');")).toBe(
      value,
    );
    // window.close() from the page closes the window just the same.
    await second.execute("setTimeout(() => window.close(), 50);");
    expect(await second.exitStatus()).toBe(0);
  });

  it("exits 0 on SIGTERM", async () => {
    const { child, exit } = desktop.launch();
    await waitFor("the window", () => {
      try {
        return desktop.windowId() || undefined;
      } catch {
        return undefined;
      }
    });
    child.kill("SIGTERM");
    expect(await exit).toBe(0);
  });

  it("stops with status 101 and a message when it cannot start", async () => {
    // The per-user data folder cannot be made: a file stands where it should go.
    const blocked = join(desktop.home, "blocked-data");
    writeFileSync(blocked, "");
    const noData = desktop.launch([], { XDG_DATA_HOME: blocked });
    expect(await noData.exit).toBe(101);
    expect(noData.stderr()).toContain(
      "Kinnest: the generated application context failed during creation: cannot create",
    );
    // No display to open a window on.
    const noDisplay = desktop.launch([], { DISPLAY: "" });
    expect(await noDisplay.exit).toBe(101);
    expect(noDisplay.stderr()).toContain("Kinnest: an error occurred while running the application");
  });

  it("loads a kinnest://app/ address given as its argument", async () => {
    const s = await openShell(["kinnest://app/index.html?from=argument"]);
    expect(await s.execute<string>("return location.href;")).toMatch(
      /^kinnest:\/\/app\/index\.html\?from=argument/,
    );
  });

  it("grants notifications to the app once and remembers the grant", async () => {
    const first = await openShell();
    expect(await first.execute<string>("return Notification.permission;")).toBe("default");
    await first.execute(`
      const b = document.createElement('button');
      b.id = 'ask-e2e'; b.textContent = 'Ask'; b.style.cssText = 'position:fixed;top:0;left:0;z-index:99999';
      b.onclick = () => Notification.requestPermission().then((p) => { window.askedE2e = p; });
      document.body.append(b);`);
    await first.click("#ask-e2e");
    expect(await waitFor("the answer", () => first.execute<string>("return window.askedE2e;"))).toBe(
      "granted",
    );
    // Anything else is refused.
    const geolocation = await first.executeAsync<string>(`
      const done = arguments[arguments.length - 1];
      navigator.geolocation.getCurrentPosition(() => done('allowed'), (e) => done('code ' + e.code));`);
    expect(geolocation).toBe("code 1");
    expect(await first.close()).toBe(0);

    const second = await openShell();
    expect(await second.execute<string>("return Notification.permission;")).toBe("granted");
  });
});

describe("navigation and downloads", () => {
  it("stays on the app when the page heads elsewhere", async () => {
    const s = await openShell();
    for (const target of ["file:///etc/passwd", "kinnest://other/", "https://example.invalid/x"]) {
      await s.execute("location.href = arguments[0];", [target]);
      await sleep(400);
      expect(await s.execute<string>("return location.origin;")).toBe("kinnest://app");
    }
  });

  it("opens links to other sites in the user's browser", async () => {
    const s = await openShell();
    await s.execute(`
      const a = document.createElement('a');
      a.id = 'away-e2e'; a.href = 'https://example.com/help?topic=kinnest'; a.textContent = 'Help';
      a.style.cssText = 'position:fixed;top:0;left:0;z-index:99999;background:white';
      document.body.append(a);`);
    await s.click("#away-e2e");
    const opened = await waitFor("the browser", () =>
      existsSync(desktop.openedLog) ? readFileSync(desktop.openedLog, "utf8") || undefined : undefined,
    );
    expect(opened.trim()).toBe("https://example.com/help?topic=kinnest");
    // The browser gets the user's environment, not what the shell set for its own drawing.
    const browserEnv = await waitFor("the browser's environment", () =>
      existsSync(desktop.browserEnvLog) ? readFileSync(desktop.browserEnvLog, "utf8") || undefined : undefined,
    );
    expect(browserEnv).toContain(`HOME=${desktop.home}`);
    expect(browserEnv).not.toMatch(/^(GDK_GL|WEBKIT_DISABLE_DMABUF_RENDERER)=/m);
    expect(await s.execute<string>("return location.origin;")).toBe("kinnest://app");
    // A page script heading elsewhere on its own opens nothing.
    await s.execute("location.href = 'https://example.com/script';");
    await sleep(500);
    expect(readFileSync(desktop.openedLog, "utf8").trim()).toBe(opened.trim());
  });

  it("saves page downloads in Downloads, never over an earlier file", async () => {
    const s = await openShell();
    const save = (text: string) =>
      s.execute(
        `const url = URL.createObjectURL(new Blob([arguments[0]], { type: 'text/csv' }));
         const a = document.createElement('a');
         a.href = url; a.download = 'kinnest-finances-2026-03-01.csv';
         document.body.append(a); a.click(); a.remove();`,
        [text],
      );
    const downloads = join(desktop.home, "Downloads");
    await save("first\n");
    await waitFor("the first file", () =>
      existsSync(join(downloads, "kinnest-finances-2026-03-01.csv")) || undefined,
    );
    await save("second\n");
    const second = join(downloads, "kinnest-finances-2026-03-01 (1).csv");
    await waitFor("the second file", () => existsSync(second) || undefined);
    await waitFor("its contents", () => readFileSync(second, "utf8") === "second\n" || undefined);
    expect(readFileSync(join(downloads, "kinnest-finances-2026-03-01.csv"), "utf8")).toBe("first\n");
    expect(readdirSync(downloads).sort()).toEqual([
      "kinnest-finances-2026-03-01 (1).csv",
      "kinnest-finances-2026-03-01.csv",
    ]);
    // The window is still on the app.
    expect(await s.execute<string>("return location.origin;")).toBe("kinnest://app");
    await s.close();

    // A Downloads folder of the user's own choosing (XDG user dirs) is used instead.
    writeFileSync(
      join(desktop.env.XDG_CONFIG_HOME!, "user-dirs.dirs"),
      'XDG_DOWNLOAD_DIR="$HOME/Téléchargements"\n',
    );
    const again = await openShell();
    await again.execute(
      `const a = document.createElement('a');
       a.href = URL.createObjectURL(new Blob(['third'])); a.download = 'kinnest-finances-2026-03-01.csv';
       document.body.append(a); a.click(); a.remove();`,
    );
    const chosen = join(desktop.home, "Téléchargements", "kinnest-finances-2026-03-01.csv");
    await waitFor("the file in the chosen folder", () =>
      (existsSync(chosen) && readFileSync(chosen, "utf8") === "third") || undefined,
    );
  });
});
