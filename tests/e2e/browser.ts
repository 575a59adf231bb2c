// The shared browser harness of the end-to-end tests: the built page served from a directory on a loopback
// port, and Debian's chromium driven through playwright-core.
//
//   import { useBrowser, openPage, screenshot } from "./browser";
//   useBrowser();   // starts server and chromium for this file, stops them after it
//   const page = await openPage({ width: 1280, height: 800 }, { storage: { "kinnest.v1": "{...}" } });
//   await screenshot(page, "frame-wide");   // <repo>/test-output/frame-wide.png
import { createServer, type Server } from "node:http";
import { mkdir, readFile, stat } from "node:fs/promises";
import { extname, join, resolve, sep } from "node:path";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { afterAll, beforeAll, inject } from "vitest";

const repo = resolve(import.meta.dirname, "../..");
export const testOutputDir = resolve(repo, "test-output");

const contentTypes: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".webmanifest": "application/manifest+json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".jpeg": "image/jpeg",
  ".gif": "image/gif",
  ".ico": "image/vnd.microsoft.icon",
  ".txt": "text/plain; charset=utf-8",
  ".map": "application/json",
};

export interface StaticServer {
  /** Base address without a trailing slash, e.g. http://127.0.0.1:40123 */
  url: string;
  close(): Promise<void>;
}

async function isFile(path: string): Promise<boolean> {
  try {
    return (await stat(path)).isFile();
  } catch {
    return false;
  }
}

/**
 * Serves `dir` on 127.0.0.1 (port 0: any free one). A path that names no file inside the directory answers
 * with index.html, as a static host with a navigation fallback does. Paths never leave the directory.
 */
export async function serveDirectory(dir: string, port = 0): Promise<StaticServer> {
  const root = resolve(dir);
  const index = join(root, "index.html");
  const server: Server = createServer(async (request, response) => {
    try {
      let pathname: string;
      try {
        pathname = decodeURIComponent(new URL(request.url ?? "/", "http://localhost").pathname);
      } catch {
        pathname = "/";
      }
      const candidate = resolve(root, "." + pathname);
      const inside = candidate === root || candidate.startsWith(root + sep);
      const file = inside && (await isFile(candidate)) ? candidate : index;
      const body = await readFile(file);
      response.writeHead(200, {
        "Content-Type": contentTypes[extname(file).toLowerCase()] ?? "application/octet-stream",
        "Content-Length": body.length,
        "Cache-Control": "no-store",
      });
      response.end(request.method === "HEAD" ? undefined : body);
    } catch (error) {
      response.writeHead(500, { "Content-Type": "text/plain; charset=utf-8" });
      response.end(String(error));
    }
  });
  await new Promise<void>((done, fail) => {
    server.once("error", fail);
    server.listen(port, "127.0.0.1", () => done());
  });
  const address = server.address();
  if (!address || typeof address === "string") throw new Error("static server has no port");
  return {
    url: `http://127.0.0.1:${address.port}`,
    close: () =>
      new Promise<void>((done) => {
        server.closeAllConnections();
        server.close(() => done());
      }),
  };
}

/** Debian's chromium, headless, with the flags that keep it off the network and quiet. */
export function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

interface Harness {
  server: StaticServer;
  browser: Browser;
  contexts: BrowserContext[];
}

let harness: Harness | null = null;

/** Starts the page server and chromium (the built page from the global setup unless `webDir` is given). */
export async function startBrowser(webDir: string = inject("webDir")): Promise<void> {
  if (harness) return;
  const server = await serveDirectory(webDir);
  try {
    harness = { server, browser: await launchChromium(), contexts: [] };
  } catch (error) {
    await server.close();
    throw error;
  }
}

export async function stopBrowser(): Promise<void> {
  const current = harness;
  harness = null;
  if (!current) return;
  await current.browser.close();
  await current.server.close();
}

/** Registers start and stop of the harness around the tests of the calling file. */
export function useBrowser(webDir?: string): void {
  beforeAll(() => startBrowser(webDir));
  afterAll(() => stopBrowser());
}

function requireHarness(): Harness {
  if (!harness) throw new Error("browser harness not started: call useBrowser() or startBrowser() first");
  return harness;
}

/** The address of a page path on the static server ("/" is the app). */
export function appUrl(path = "/"): string {
  return requireHarness().server.url + (path.startsWith("/") ? path : "/" + path);
}

export interface Viewport {
  width: number;
  height: number;
}

export interface OpenPageOptions {
  /** Local-storage items written before the app's script first runs. */
  storage?: Record<string, string>;
  /** Path to open; "/" unless given. Pass null to open nothing. */
  path?: string | null;
  /** A full address to open instead of a path on the page server. */
  url?: string;
  /** Wait until the app has drawn into #root (true unless given). */
  waitForApp?: boolean;
  reducedMotion?: "reduce" | "no-preference";
}

/** Console lines and uncaught errors of a page, collected from the moment it was opened. */
const pageLogs = new WeakMap<Page, string[]>();

export function consoleLines(page: Page): string[] {
  return pageLogs.get(page) ?? [];
}

/**
 * A new page in a fresh browser context (its own storage), with the given viewport, navigated to the app
 * and waited for until the app has drawn into #root.
 */
export async function openPage(
  viewport: Viewport = { width: 1280, height: 800 },
  options: OpenPageOptions = {},
): Promise<Page> {
  const current = requireHarness();
  const context = await current.browser.newContext({
    viewport,
    reducedMotion: options.reducedMotion ?? "reduce",
  });
  current.contexts.push(context);
  const page = await context.newPage();
  const lines: string[] = [];
  pageLogs.set(page, lines);
  page.on("console", (message) => lines.push(`${message.type()}: ${message.text()}`));
  page.on("pageerror", (error) => lines.push(`pageerror: ${error.message}`));
  for (const [key, value] of Object.entries(options.storage ?? {})) {
    await seedLocalStorage(page, key, value);
  }
  const path = options.path === undefined ? "/" : options.path;
  const address = options.url ?? (path === null ? null : appUrl(path));
  if (address !== null) {
    await page.goto(address);
    if (options.waitForApp ?? true) await page.waitForSelector("#root > *");
  }
  return page;
}

/**
 * Writes a local-storage item for the app's origin. On a page that shows the app already, the item is
 * written and the page reloaded; otherwise it is written once, before the app's script first runs.
 */
export async function seedLocalStorage(page: Page, key: string, value: string): Promise<void> {
  const origin = new URL(appUrl()).origin;
  if (page.url().startsWith(origin)) {
    await page.evaluate(([k, v]) => localStorage.setItem(k, v), [key, value] as const);
    await page.reload();
    await page.waitForSelector("#root > *");
    return;
  }
  const token = `kinnest-test-seed:${key}:${Math.random()}`;
  await page.addInitScript(
    ([k, v, once, where]) => {
      if (location.origin !== where) return;
      // Seed only on the first load, so that reloads see what the app saved since.
      if (sessionStorage.getItem(once)) return;
      sessionStorage.setItem(once, "1");
      localStorage.setItem(k, v);
    },
    [key, value, token, origin] as const,
  );
}

/** Saves a full-page screenshot as <repo>/test-output/<name>.png and returns its path. */
export async function screenshot(page: Page, name: string): Promise<string> {
  await mkdir(testOutputDir, { recursive: true });
  const path = join(testOutputDir, `${name}.png`);
  await page.screenshot({ path, fullPage: false });
  return path;
}
