// How long one push of the household document holds the page's main thread, in chromium: the
// document signed into a household on a private household stack, a member added 20 times (one
// push each), and the push's synchronous pieces timed in the page by an init script of the
// benchmark's (not of the page): from the push's timer to the body's size being counted (the
// fingerprint and the body's text), the count itself (`bodyBytes`' test, or the Blob's making
// where the body is one), and the `fetch` call (until it returns its promise).
//
// Then the same body (the local document's text) is sent 8 times from the page as text and as a
// Blob, alternately, over a version no household has (a conflict: nothing is stored), timed apart
// from the page's code.
//
//   node bench/push-main-thread.mjs [--source <tree>[,<tree>…]] [--docs 1y,5y] [--changes 20] [--rounds 1]
//
// With several trees, each round measures each tree's page in turn on the same stack.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { chromium } from "playwright-core";
import { freePort, startHouseholdStack } from "../tests/e2e/stack.ts";
import { signInByCode } from "./lib/signIn.mjs";
import { loadFamilyGenerator, servePage } from "./lib/page.mjs";
import { compareBodies, instrumentPushes, summarizePushes } from "./lib/pushPieces.mjs";

const repo = resolve(import.meta.dirname, "..");
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(`--${name}`);
  return at >= 0 ? args[at + 1] : fallback;
};
const sources = option("source", repo).split(",").map((tree) => resolve(tree));
const changes = Number(option("changes", "20"));
const rounds = Number(option("rounds", "1"));
const docs = option("docs", "1y,5y").split(",");
const generateFamily = await loadFamilyGenerator(repo);

async function measure(browser, appUrl, stack, preset, label) {
  const doc = generateFamily({ preset, seed: 1 });
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(instrumentPushes);
  const page = await context.newPage();
  await page.goto(appUrl);
  await signInByCode(page, stack, `push-${preset}-${Date.now().toString(36)}@example.com`);
  await page.evaluate((text) => localStorage.setItem("kinnest.v1", text), JSON.stringify(doc));
  await page.reload();
  await page.getByRole("tab", { name: "Create household" }).click();
  await page.getByRole("button", { name: "Create household" }).click();
  await page.waitForSelector("main [data-section]", { timeout: 30_000 });
  await page.locator("[data-frame=sidebar]").getByRole("button", { name: "Members" }).click();
  await page.locator("main [data-section=family]").waitFor();
  await page.waitForTimeout(3000);
  const before = await page.evaluate(() => window.__push.pushes.length);
  let lastStore;
  page.on("request", (request) => {
    if (!request.url().includes("store_household_state")) return;
    const headers = request.headers();
    const hid = /^\{"hid":("[^"]*")/.exec(request.postData() ?? "")?.[1];
    lastStore = { url: new URL(request.url()).origin, apikey: headers.apikey, authorization: headers.authorization, hid: hid && JSON.parse(hid) };
  });
  for (let i = 1; i <= changes; i++) {
    await page.locator("main").getByRole("button", { name: /Add (the first )?member/ }).first().click();
    const dialog = page.getByRole("dialog");
    await dialog.getByRole("textbox").first().fill(`Push ${i}`);
    await dialog.getByRole("button", { name: "Save" }).click();
    await page.waitForFunction((n) => window.__push.pushes.length >= n, before + i, { timeout: 15_000 });
    await page.waitForTimeout(400);
  }
  const pushes = (await page.evaluate(() => window.__push.pushes)).slice(before);
  // The same body as text and as a Blob, sent from the page outside its code (as the last push went).
  const compared = await page.evaluate(compareBodies, { ...lastStore, rounds: 8 });
  await context.close();
  return { label, preset, ...summarizePushes(pushes), compared, fetchSamples: pushes.map((p) => p.fetch.toFixed(1)).join(" ") };
}

const stack = await startHouseholdStack({ port: await freePort() });
const built = [];
let browser;
try {
  for (const source of sources) {
    const dir = mkdtempSync(join(tmpdir(), "kinnest-bench-push-"));
    execFileSync("npx", ["vite", "build", "--logLevel", "warn"], {
      cwd: source,
      stdio: "inherit",
      env: { ...process.env, KINNEST_WEB_OUT: dir, KINNEST_BACKEND_URL: stack.url },
    });
    built.push({ source, dir, server: await servePage(dir) });
  }
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--disable-gpu", "--no-first-run"] });
  console.log(`${changes} pushes each, ${new Date().toISOString()}, medians in ms`);
  console.log("| page | document | body | bytes | timer to the count | the count | count to fetch | fetch call | whole | apart: text's count, fetch, longest after / Blob's making, fetch, longest after | fetch samples |");
  console.log("|---|---|---|---|---|---|---|---|---|---|---|");
  for (let round = 0; round < rounds; round++) {
    for (const preset of docs) {
      for (const { source, server } of built) {
        const r = await measure(browser, `${server.url}/`, stack, preset, source);
        const f = (v) => (Number.isFinite(v) ? v.toFixed(1) : "—");
        console.log(
          `| ${r.label} | ${r.preset} | ${r.body} | ${r.bytes} | ${f(r.toCount)} | ${f(r.count)} | ${f(r.countToFetch)} | ${f(r.fetch)} | ${f(r.whole)} | ${f(r.compared.textCount)}, ${f(r.compared.textFetch)}, ${f(r.compared.textAfter)} / ${f(r.compared.blobMaking)}, ${f(r.compared.blobFetch)}, ${f(r.compared.blobAfter)} | ${r.fetchSamples} |`,
        );
      }
    }
  }
} finally {
  await browser?.close();
  for (const { dir, server } of built) {
    server.close();
    rmSync(dir, { recursive: true, force: true });
  }
  await stack.stop();
}
