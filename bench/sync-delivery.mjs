// Sync delivery between two devices: a member added on device A (the moment its Save is clicked) to
// the member drawn on device B (the first frame after it shows), over 30 changes, for the small,
// one-year and five-year family documents (../shared/bench/family-docs). Two chromium contexts, one household, a
// private household stack; the page is built from `--source` (this tree unless given), so that an
// earlier version of the page can be measured against the same server.
//
//   node bench/sync-delivery.mjs [--source <tree>] [--changes 30] [--docs small,1y,5y]
//
// Each document's medians are also split (on stderr) at A's push being sent and answered and at the
// channel's message reaching B: the pause and A's sending, the store, the feed, and B's own work.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import { chromium } from "playwright-core";
import { freePort, startHouseholdStack } from "../tests/e2e/stack.ts";
import { signInByCode } from "./lib/signIn.mjs";
import { countMissingNames, noteDrawnNames } from "./lib/drawnNames.mjs";

const repo = resolve(import.meta.dirname, "..");
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(`--${name}`);
  return at >= 0 ? args[at + 1] : fallback;
};
const source = resolve(option("source", repo));
const changes = Number(option("changes", "30"));
const docs = option("docs", "small,1y,5y").split(",");
// The family documents' generator: beside the repository (../shared/bench/family-docs), or named.
const familyDocs = [
  option("family-docs", ""),
  resolve(repo, "../shared/bench/family-docs"),
  resolve(repo, "../../shared/bench/family-docs"),
].find((dir) => dir && existsSync(join(dir, "generate.mjs")));
if (!familyDocs) throw new Error("the family documents' generator was not found: pass --family-docs <dir>");
const { generateFamily } = await import(join(familyDocs, "generate.mjs"));

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".json": "application/json", ".svg": "image/svg+xml" };

function serve(dir) {
  const server = createServer((request, response) => {
    const path = new URL(request.url ?? "/", "http://x").pathname;
    let file = join(dir, path === "/" ? "index.html" : path);
    let body;
    try {
      body = readFileSync(file);
    } catch {
      file = join(dir, "index.html");
      body = readFileSync(file);
    }
    response.writeHead(200, { "Content-Type": types[extname(file)] ?? "application/octet-stream", "Cache-Control": "no-store" });
    response.end(body);
  });
  return new Promise((done) => server.listen(0, "127.0.0.1", () => done(server)));
}

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];

const sidebar = (page) => page.locator("[data-frame=sidebar]");

async function openMembers(page) {
  await sidebar(page).getByRole("button", { name: "Members" }).click();
  await page.locator("main [data-section=family]").waitFor();
}

async function measure(browser, appUrl, stack, preset) {
  const doc = generateFamily({ preset, seed: 1 });
  const stamp = Date.now().toString(36);
  const a = await (await browser.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
  await a.goto(appUrl);
  await signInByCode(a, stack, `bench-a-${preset}-${stamp}@example.com`);
  // The family's document becomes the household's first one.
  await a.evaluate((text) => localStorage.setItem("kinnest.v1", text), JSON.stringify(doc));
  await a.reload();
  await a.getByRole("tab", { name: "Create household" }).click();
  const created = a.waitForResponse((r) => r.request().method() === "POST" && /\/rest\/v1\/(households|rpc\/create_household)/.test(r.url()));
  await a.getByRole("button", { name: "Create household" }).click();
  await created;
  await a.waitForSelector("main [data-section]", { timeout: 30_000 });
  await sidebar(a).getByRole("button", { name: "Show invite code" }).click();
  const invite = (await sidebar(a).getByText(/^Invite:/).textContent()).replace("Invite:", "").trim();

  const bContext = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  // B notes when each household document comes in on the channel (a realtime message far larger
  // than the others), to split the delivery at it: A's push and the feed before, B's own work after.
  await bContext.addInitScript(() => {
    window.__received = [];
    const Native = window.WebSocket;
    window.WebSocket = class extends Native {
      constructor(...args) {
        super(...args);
        this.addEventListener("message", (event) => {
          if (typeof event.data === "string" && event.data.length > 10_000) window.__received.push(Date.now());
        });
      }
    };
  });
  const b = await bContext.newPage();
  await b.goto(appUrl);
  await signInByCode(b, stack, `bench-b-${preset}-${stamp}@example.com`);
  await b.getByRole("tab", { name: "Join with code" }).click();
  await b.getByPlaceholder("ABC123").fill(invite);
  await b.getByRole("button", { name: "Join household" }).click();
  await b.waitForSelector("main [data-section]", { timeout: 30_000 });
  await openMembers(a);
  await openMembers(b);
  // B notes when each new name is first drawn: the frame after it appears in the page.
  await b.evaluate(noteDrawnNames);
  // Let the joining settle (pushes that follow a join on the earlier page).
  await b.waitForTimeout(3000);
  const samples = [];
  const phases = [];
  // Changes B never drew within 10 s (replaced by another device's whole document, or dropped).
  let lost = 0;
  let pushes = 0;
  // A's pushes: when each was sent and when its answer came (wall clock, as the pages' Date.now()).
  const pushed = [];
  a.on("request", (r) => {
    if (r.method() === "POST" && /household_state|store_household_state/.test(r.url())) pushes++;
  });
  a.on("requestfinished", (r) => {
    if (r.method() !== "POST" || !/household_state|store_household_state/.test(r.url())) return;
    const { startTime, responseEnd } = r.timing();
    pushed.push({ sent: startTime, answered: startTime + responseEnd });
  });
  b.on("request", (r) => {
    if (r.method() === "POST" && /household_state|store_household_state/.test(r.url())) pushes++;
  });
  for (let i = 1; i <= changes; i++) {
    const name = `Bench ${i}`;
    await a.locator("main").getByRole("button", { name: /Add (the first )?member/ }).first().click();
    const dialog = a.getByRole("dialog");
    await dialog.getByRole("textbox").first().fill(name);
    const save = dialog.getByRole("button", { name: "Save" });
    await save.waitFor();
    const clicked = await save.evaluate((button) => {
      const at = Date.now();
      button.click();
      return at;
    });
    const arrived = await b
      .waitForFunction((n) => (window.__drawn?.[n] ?? -1) > 0, name, { timeout: 10_000, polling: 10 })
      .then(() => true, () => false);
    if (arrived) {
      const { drawn, received } = await b.evaluate((n) => ({ drawn: window.__drawn[n], received: window.__received }), name);
      samples.push(drawn - clicked);
      // The phases of this change: A's push (sent after the pause, answered once stored), the
      // channel's message on B, and B's drawing.
      const push = pushed.find((p) => p.sent >= clicked);
      const message = received.filter((at) => at >= clicked && at <= drawn).at(-1);
      if (push && message !== undefined) {
        phases.push({ toSend: push.sent - clicked, store: push.answered - push.sent, toB: message - push.sent, onB: drawn - message });
      }
    } else lost++;
    // The next change after the pause, so that each is pushed on its own.
    await a.waitForTimeout(800);
  }
  await a.waitForTimeout(3000);
  // Changes missing on B at the end, whenever they went.
  const missing = await b.evaluate(countMissingNames, changes);
  await a.context().close();
  await b.context().close();
  const sorted = [...samples].sort((x, y) => x - y);
  return {
    preset,
    bytes: JSON.stringify(doc).length,
    p50: percentile(sorted, 50),
    p99: percentile(sorted, 99),
    pushesPerChange: pushes / changes,
    lost,
    missing,
    samples,
    phases: Object.fromEntries(
      ["toSend", "store", "toB", "onB"].map((key) => [key, percentile(phases.map((p) => p[key]).sort((x, y) => x - y), 50)]),
    ),
  };
}

const stack = await startHouseholdStack({ port: await freePort() });
const webDir = mkdtempSync(join(tmpdir(), "kinnest-bench-web-"));
let server;
let browser;
try {
  execFileSync("npx", ["vite", "build", "--logLevel", "warn"], {
    cwd: source,
    stdio: "inherit",
    env: { ...process.env, KINNEST_WEB_OUT: webDir, KINNEST_BACKEND_URL: stack.url },
  });
  server = await serve(webDir);
  const appUrl = `http://127.0.0.1:${server.address().port}/`;
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--disable-gpu", "--no-first-run"] });
  console.log(`source: ${source}`);
  console.log("| document | JSON bytes | delivery p50 ms | delivery p99 ms | pushes per change | not drawn in 10 s | missing at the end |");
  console.log("|---|---|---|---|---|---|---|");
  for (const preset of docs) {
    const result = await measure(browser, appUrl, stack, preset);
    console.log(
      `| ${result.preset} | ${result.bytes} | ${result.p50} | ${result.p99} | ${result.pushesPerChange.toFixed(2)} | ${result.lost} | ${result.missing} |`,
    );
    console.error(`samples ${preset}: ${result.samples.join(", ")}`);
    const { toSend, store, toB, onB } = result.phases;
    console.error(
      `phases ${preset}, medians ms: click to A's push sent ${toSend?.toFixed(0)}, push sent to stored ${store?.toFixed(0)}, push sent to B's message ${toB?.toFixed(0)}, B's message to drawn ${onB?.toFixed(0)}`,
    );
  }
} finally {
  await browser?.close();
  server?.close();
  await stack.stop();
  rmSync(webDir, { recursive: true, force: true });
}
