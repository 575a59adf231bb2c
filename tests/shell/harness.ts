// Runs the real shell under a private X server, window manager and D-Bus session, driven through
// WebKitWebDriver. Everything is started here and stopped by `stop()`. At the end: signing a person
// in from Node, and the kinnest://app/ address that hands their session to the window.
import { type ChildProcess, execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync, chmodSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, afterEach, beforeAll } from "vitest";
import WebSocket from "ws";
import { sendSignInLink, signInRedirect, verifySignInCode } from "../../app/cloud/auth";
import { createBackendClient, type BackendClient } from "../../app/cloud/client";
import { createHousehold } from "../../app/cloud/households";
import { pushState } from "../../app/cloud/householdState";
import { defaultState } from "../../app/state/defaults";
import { latestSignInMail } from "../e2e/stack";

export const repo = resolve(import.meta.dirname, "../..");
export const shellBinary =
  process.env.KINNEST_SHELL_BINARY ?? resolve(repo, "build/kinnest-test");
export const outputDir = resolve(repo, "test-output");

export function sleep(ms: number): Promise<void> {
  return new Promise((r) => setTimeout(r, ms));
}

// Polls until `probe` gives a value. Undefined, null and false mean "not yet": WebDriver answers
// a script's undefined with null.
export async function waitFor<T>(
  what: string,
  probe: () => T | null | undefined | Promise<T | null | undefined>,
  timeoutMs = 15_000,
): Promise<T> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value !== undefined && value !== null && value !== false) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

function freePort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => resolvePort(typeof address === "object" && address ? address.port : 0));
    });
  });
}

function freeDisplay(): number {
  for (let n = 90 + Math.floor(Math.random() * 100); n < 400; n++) {
    if (!existsSync(`/tmp/.X${n}-lock`) && !existsSync(`/tmp/.X11-unix/X${n}`)) return n;
  }
  throw new Error("no free X display number");
}

function started(child: ChildProcess, name: string): ChildProcess {
  child.on("error", (e) => console.error(`${name}: ${e.message}`));
  return child;
}

function stopChild(child: ChildProcess | undefined): Promise<void> {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((done) => {
    const timer = setTimeout(() => child.kill("SIGKILL"), 5_000);
    child.once("exit", () => {
      clearTimeout(timer);
      done();
    });
    child.kill("SIGTERM");
  });
}

export interface ExitRecord {
  code: number | null;
}

// A running desktop: X server, window manager, session bus, a temporary HOME.
export class Desktop {
  home = "";
  env: NodeJS.ProcessEnv = {};
  private children: ChildProcess[] = [];

  // Addresses the user's (stand-in) browser was asked to open, one a line.
  get openedLog(): string {
    return join(this.home, "browser-opened.log");
  }

  // The environment the browser was started with, as `env` prints it.
  get browserEnvLog(): string {
    return join(this.home, "browser-environment.log");
  }
  private root = "";

  async start(): Promise<void> {
    this.root = mkdtempSync(join(tmpdir(), "kinnest-shell-"));
    this.home = join(this.root, "home");
    mkdirSync(this.home, { recursive: true });
    const display = freeDisplay();
    const xvfb = started(
      spawn("Xvfb", [`:${display}`, "-screen", "0", "1600x1200x24", "-nolisten", "tcp"], {
        stdio: "ignore",
      }),
      "Xvfb",
    );
    this.children.push(xvfb);
    await waitFor("the X server", () => existsSync(`/tmp/.X11-unix/X${display}`) || undefined);

    const bus = started(
      spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
        stdio: ["ignore", "pipe", "ignore"],
      }),
      "dbus-daemon",
    );
    this.children.push(bus);
    const busAddress = await new Promise<string>((ok, fail) => {
      let text = "";
      bus.stdout!.on("data", (chunk: Buffer) => {
        text += chunk.toString();
        if (text.includes("\n")) ok(text.trim());
      });
      bus.once("exit", () => fail(new Error("dbus-daemon ended")));
    });

    this.env = {
      PATH: process.env.PATH,
      LANG: "C.UTF-8",
      DISPLAY: `:${display}`,
      HOME: this.home,
      XDG_DATA_HOME: join(this.home, ".local/share"),
      XDG_CACHE_HOME: join(this.home, ".cache"),
      XDG_CONFIG_HOME: join(this.home, ".config"),
      XDG_RUNTIME_DIR: join(this.root, "runtime"),
      DBUS_SESSION_BUS_ADDRESS: busAddress,
      // No accessibility bus: its daemons would outlive the test.
      NO_AT_BRIDGE: "1",
      GTK_A11Y: "none",
    };
    mkdirSync(this.env.XDG_RUNTIME_DIR!, { recursive: true, mode: 0o700 });
    // The user's browser: a desktop entry that only notes the addresses it was asked to open.
    const applications = join(this.env.XDG_DATA_HOME!, "applications");
    mkdirSync(applications, { recursive: true });
    mkdirSync(this.env.XDG_CONFIG_HOME!, { recursive: true });
    writeFileSync(
      join(applications, "e2e-browser.desktop"),
      [
        "[Desktop Entry]",
        "Type=Application",
        "Name=E2E Browser",
        `Exec=/bin/sh -c 'echo "$1" >> "${this.openedLog}"; env > "${this.browserEnvLog}"' e2e-browser %u`,
        "MimeType=x-scheme-handler/http;x-scheme-handler/https;",
        "",
      ].join("\n"),
    );
    writeFileSync(
      join(this.env.XDG_CONFIG_HOME!, "mimeapps.list"),
      "[Default Applications]\nx-scheme-handler/http=e2e-browser.desktop\nx-scheme-handler/https=e2e-browser.desktop\n",
    );
    // The window manager gives windows frames and enforces size hints like a real desktop.
    this.children.push(
      started(spawn("openbox", ["--sm-disable"], { env: this.env, stdio: "ignore" }), "openbox"),
    );
    await sleep(300);
  }

  // A shell started directly (not through the driver), for exit-status checks.
  launch(
    args: string[] = [],
    env: NodeJS.ProcessEnv = {},
  ): { child: ChildProcess; exit: Promise<number | null>; stderr: () => string } {
    const child = started(
      spawn(shellBinary, args, {
        env: { ...this.env, ...env },
        stdio: ["ignore", "ignore", "pipe"],
      }),
      "kinnest",
    );
    let stderr = "";
    child.stderr!.on("data", (d: Buffer) => {
      stderr += d.toString();
      process.stderr.write(`[kinnest] ${d}`);
    });
    this.children.push(child);
    const exit = new Promise<number | null>((ok) => child.once("exit", (code) => ok(code)));
    return { child, exit, stderr: () => stderr };
  }

  // xdotool against this display; returns its output.
  xdotool(...args: string[]): string {
    return execFileSync("xdotool", args, { env: this.env, encoding: "utf8" }).trim();
  }

  screenshotRoot(name: string): string {
    mkdirSync(outputDir, { recursive: true });
    const file = join(outputDir, name);
    execFileSync("import", ["-window", "root", file], { env: this.env });
    return file;
  }

  /**
   * The shell's main window (GTK's hidden leader window is named after the program, in lower case). A
   * tooltip shown after a driven click and a native dialog carry the app's name too; the main window is
   * the one of the normal type.
   */
  windowId(): string {
    const named = this.xdotool("search", "--onlyvisible", "--name", "Kinnest$").split("\n").filter(Boolean);
    const normal = named.find((id) => {
      try {
        const type = execFileSync("xprop", ["-id", id, "_NET_WM_WINDOW_TYPE"], { env: this.env, encoding: "utf8" });
        return type.includes("_NET_WM_WINDOW_TYPE_NORMAL");
      } catch {
        return false;
      }
    });
    return normal ?? named[0];
  }

  /** The shell's window alone as the X server shows it, without the window manager's frame. */
  screenshotWindow(name: string): string {
    mkdirSync(outputDir, { recursive: true });
    const file = join(outputDir, name);
    execFileSync("import", ["-window", this.windowId(), file], { env: this.env });
    return file;
  }

  async stop(): Promise<void> {
    for (const child of this.children.reverse()) await stopChild(child);
    this.children = [];
    if (this.root) rmSync(this.root, { recursive: true, force: true });
  }
}

interface WireResult<T> {
  value: T;
}

// The shell as WebKitWebDriver drives it. `status` is the shell's exit status once it has ended,
// recorded by a small wrapper because the driver, not the test, is the shell's parent.
export class DrivenShell {
  private driver?: ChildProcess;
  private base = "";
  private session = "";
  private statusFile = "";

  /** `env`: more environment for this window (its own data folders, for a second device). */
  constructor(
    private desktop: Desktop,
    private env: NodeJS.ProcessEnv = {},
  ) {}

  async start(extraArgs: string[] = []): Promise<void> {
    const port = await freePort();
    this.statusFile = join(this.desktop.home, `.shell-status-${port}`);
    rmSync(this.statusFile, { force: true });
    const wrapper = join(this.desktop.home, `.shell-wrapper-${port}.sh`);
    writeFileSync(
      wrapper,
      `#!/bin/sh\n"${shellBinary}" "$@"\necho $? > "${this.statusFile}"\n`,
    );
    chmodSync(wrapper, 0o755);
    this.driver = started(
      spawn("WebKitWebDriver", [`--port=${port}`], {
        env: { ...this.desktop.env, ...this.env },
        stdio: ["ignore", "ignore", "pipe"],
      }),
      "WebKitWebDriver",
    );
    this.driver.stderr!.on("data", (d: Buffer) => process.stderr.write(`[driver] ${d}`));
    this.base = `http://127.0.0.1:${port}`;
    await waitFor("the driver", async () => {
      try {
        return (await fetch(`${this.base}/status`)).ok || undefined;
      } catch {
        return undefined;
      }
    });
    const created = await this.request<{ sessionId: string }>("POST", "/session", {
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": { binary: wrapper, args: ["--automation", ...extraArgs] },
        },
      },
    });
    this.session = created.sessionId;
  }

  async request<T>(method: string, path: string, body?: unknown): Promise<T> {
    const response = await fetch(this.base + path, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const parsed = (await response.json()) as WireResult<T>;
    if (!response.ok) {
      throw new Error(`${method} ${path}: ${response.status} ${JSON.stringify(parsed.value)}`);
    }
    return parsed.value;
  }

  command<T>(method: string, path: string, body?: unknown): Promise<T> {
    return this.request<T>(method, `/session/${this.session}${path}`, body);
  }

  execute<T>(script: string, args: unknown[] = []): Promise<T> {
    return this.command<T>("POST", "/execute/sync", { script, args });
  }

  executeAsync<T>(script: string, args: unknown[] = []): Promise<T> {
    return this.command<T>("POST", "/execute/async", { script, args });
  }

  async click(css: string): Promise<void> {
    const element = await this.command<Record<string, string>>("POST", "/element", {
      using: "css selector",
      value: css,
    });
    const id = Object.values(element)[0];
    await this.command("POST", `/element/${id}/click`, {});
  }

  /** The element the XPath names, once it is there. */
  async find(xpath: string, timeoutMs = 15_000): Promise<string> {
    const element = await waitFor(
      `the element ${xpath}`,
      async () => {
        try {
          return await this.command<Record<string, string>>("POST", "/element", {
            using: "xpath",
            value: xpath,
          });
        } catch {
          return undefined;
        }
      },
      timeoutMs,
    );
    return Object.values(element)[0];
  }

  /** Chooses a section in the side bar and waits for its screen's heading. */
  async chooseSection(section: string): Promise<void> {
    await this.press(`//*[@data-frame='sidebar']//button[@data-section='${section}']`);
    await this.find(`//main//*[@data-section='${section}']//h1`);
  }

  /** Clicks the element the XPath names (a user gesture to the page). */
  async press(xpath: string): Promise<void> {
    await this.command("POST", `/element/${await this.find(xpath)}/click`, {});
  }

  bodyText(): Promise<string> {
    return this.execute<string>("return document.body.innerText;");
  }

  async screenshot(name: string): Promise<string> {
    const png = await this.command<string>("GET", "/screenshot");
    mkdirSync(outputDir, { recursive: true });
    const file = join(outputDir, name);
    writeFileSync(file, Buffer.from(png, "base64"));
    return file;
  }

  // The page has loaded from the scheme and drawn into #root.
  waitForPage(): Promise<boolean> {
    return waitFor("the page to draw #root", async () => {
      try {
        return (
          (await this.execute<boolean>(
            "const r = document.getElementById('root'); return document.readyState === 'complete' && !!r && r.children.length > 0;",
          )) || undefined
        );
      } catch {
        return undefined;
      }
    });
  }

  // Ends the session (the window closes) and waits for the shell's exit status.
  async close(): Promise<number> {
    await this.command("DELETE", "");
    this.session = "";
    return this.exitStatus();
  }

  async exitStatus(): Promise<number> {
    const { readFileSync } = await import("node:fs");
    const text = await waitFor("the shell to exit", () =>
      existsSync(this.statusFile) ? readFileSync(this.statusFile, "utf8").trim() || undefined : undefined,
    );
    return Number(text);
  }

  async stop(): Promise<void> {
    if (this.session) {
      await this.command("DELETE", "").catch(() => undefined);
      this.session = "";
    }
    await stopChild(this.driver);
  }
}

/**
 * One desktop for a test file: started before its tests (which need the shell's test build) and
 * stopped after them. The window a test puts in `windows.current` is stopped after that test.
 */
export function desktopForFile(): { desktop: Desktop; windows: { current?: DrivenShell } } {
  const desktop = new Desktop();
  const windows: { current?: DrivenShell } = {};
  beforeAll(async () => {
    if (!existsSync(shellBinary)) throw new Error(`no shell test build at ${shellBinary}`);
    await desktop.start();
  });
  afterEach(async () => {
    await windows.current?.stop();
    windows.current = undefined;
  });
  afterAll(async () => {
    await desktop.stop();
  });
  return { desktop, windows };
}

// Signing in. The household server is the test stack's; `backend` is its address and anon key as
// the global setup provides them.

export interface Backend {
  url: string;
  anonKey: string;
}

/** A session store in memory, for clients that run in Node. */
export function memoryStorage() {
  const items = new Map<string, string>();
  return {
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
    removeItem: (key: string) => void items.delete(key),
  };
}

/**
 * Asks for a sign-in mail returning to `redirect` and gives the newest one. The server sends at most
 * one mail a second to an address; a refusal is retried for a while.
 */
async function freshSignInMail(
  backend: Backend,
  client: BackendClient,
  email: string,
  redirect: string,
): Promise<{ link: string; code: string }> {
  const before = await latestSignInMail(backend.url, email, { timeoutMs: 0 }).then(
    ({ mail }) => mail,
    () => undefined,
  );
  // The stack's interval is one second: wait it out rather than be refused.
  if (before) await sleep(Math.max(0, Date.parse(before.created_at) + 1_100 - Date.now()));
  await waitFor("the server to send a sign-in mail", async () => {
    try {
      await sendSignInLink(email, client, redirect);
      return true;
    } catch {
      return undefined;
    }
  });
  return latestSignInMail(backend.url, email, { after: before?.id });
}

/** Signs `email` in from Node with the code of a fresh sign-in mail. */
export async function signInFromNode(
  backend: Backend,
  email: string,
): Promise<{ client: BackendClient; userId: string }> {
  const client = createBackendClient(
    { url: backend.url, anonKey: backend.anonKey },
    { webSocket: WebSocket, storage: memoryStorage() },
  )!;
  const { code } = await freshSignInMail(backend, client, email, "http://127.0.0.1:5173");
  await verifySignInCode(email, code, client);
  const { data, error } = await client.auth.getUser();
  if (error || !data.user) throw new Error(`no user after signing ${email} in: ${error?.message}`);
  return { client, userId: data.user.id };
}

/**
 * Where the household server sends the browser that opens a fresh sign-in link for `email`: the
 * app's address with the session in its fragment, the address to start the window with.
 */
export async function returningAddress(backend: Backend, email: string): Promise<string> {
  const client = createBackendClient(
    { url: backend.url, anonKey: backend.anonKey },
    { webSocket: WebSocket, storage: memoryStorage() },
  )!;
  // The redirect the page names when it runs in the window.
  const redirect = signInRedirect({ origin: "kinnest://app", protocol: "kinnest:" });
  const { link } = await freshSignInMail(backend, client, email, redirect);
  const answer = await fetch(link, { redirect: "manual" });
  const location = answer.headers.get("location") ?? "";
  if (answer.status !== 303 || !location.startsWith("kinnest://app/#access_token=")) {
    throw new Error(`the sign-in link answered ${answer.status} to ${location || "nowhere"}`);
  }
  return location;
}

/**
 * A parent signed in from Node with a household named `householdName`, whose stored document is the
 * default one with `family` laid over it (without `family` the household has no document yet); the
 * address that starts the window as that parent. `label` begins the parent's e-mail address.
 */
export async function householdAddress(
  backend: Backend,
  label: string,
  householdName: string,
  family?: object,
): Promise<string> {
  const email = `${label}-${process.pid}-${Date.now().toString(36)}@example.com`;
  const parent = await signInFromNode(backend, email);
  const household = await createHousehold(householdName, parent.userId, parent.client);
  if (family && !(await pushState(household.id, { ...defaultState(), ...family }, parent.userId, parent.client))) {
    throw new Error(`the document of ${householdName} was not stored`);
  }
  parent.client.auth.stopAutoRefresh();
  return returningAddress(backend, email);
}
