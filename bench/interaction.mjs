#!/usr/bin/env node
// Interaction benchmark in chromium: the time from a click to the next frame the page draws after
// it, for three family documents (small, one year, five years of use), signed in with a household
// whose document is the family's:
//   - floor: a click on the section's heading, which does nothing;
//   - save: "Add activity", a title, then Save (the Save click is timed);
//   - open: the click on "Add activity" before each Save (reported apart);
//   - switch: a section change from the side navigation (Home and Schedule in turn).
// Each is timed SAMPLES times (default 30); p50 and p95 are reported, and the ratio of each p95 to
// the floor's p95 of the same document.
// The machine's own speed at drawing, in the same run and the same browser: a page that is not
// ours builds and draws a fixed week of rows (as many as Schedule draws here) SAMPLES times, the
// "reference" (bench/lib/reference.mjs). The clicks' times follow the page and the machine; this
// figure only the machine, so that runs made at different hours can be told apart by it.
//
//   node bench/interaction.mjs [build dir] [--source <tree>]
//   TRACE=1: each document's clicks are also traced (devtools.timeline), and for the three slowest
//   samples of each kind the main thread's work between the input and the frame is printed (what
//   fell into the p95). The trace slows the page: its times are not the benchmark's figures.
// (the household server of that build; the page built from <tree>, this one unless given, so that
// an earlier version of the page can be measured against the same server)
// The family documents come from the generator in shared/bench/family-docs (found beside the
// repository, or at KINNEST_FAMILY_DOCS). The last line of the output is the results as JSON.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { chromium } from "playwright-core";
import { loadFamilyGenerator, servePage, signInWithNewHousehold } from "./lib/page.mjs";
import { measureReference } from "./lib/reference.mjs";
import { startStack } from "./lib/stack.mjs";

const repo = resolve(import.meta.dirname, "..");
const args = process.argv.slice(2);
const sourceAt = args.indexOf("--source");
const source = sourceAt >= 0 ? resolve(args[sourceAt + 1]) : repo;
const build = resolve(repo, args.find((a, i) => !a.startsWith("--") && (sourceAt < 0 || i !== sourceAt + 1)) ?? "build");
const samples = Number(process.env.SAMPLES ?? 30);

const generateFamily = await loadFamilyGenerator(repo);

const percentile = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)];
};


// Records, for each trusted click, the time from the input event to the first task after the next
// frame (a message posted from that frame's animation callback runs once it has been drawn).
function installTimer() {
  window.__kinnestTimes = [];
  document.addEventListener(
    "click",
    (event) => {
      if (!event.isTrusted) return;
      const label = window.__kinnestLabel;
      const start = event.timeStamp;
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => window.__kinnestTimes.push({ label, ms: performance.now() - start, start });
        channel.port2.postMessage(null);
      });
    },
    true,
  );
}

async function timedClick(page, label, locator) {
  await page.evaluate((l) => (window.__kinnestLabel = l), label);
  const before = await page.evaluate(() => window.__kinnestTimes.length);
  await locator.click();
  await page.waitForFunction((n) => window.__kinnestTimes.length > n, before);
  // Let the work the click started settle before the next click, so that no click is timed with an
  // earlier one's work: the local save (the page writes it once changes pause for 100 ms).
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 250))));
}

async function measure(browser, appUrl, stack, preset) {
  const text = JSON.stringify(generateFamily({ preset, seed: 1 }));
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, reducedMotion: "reduce" });
  // The family's document is on the device before it signs in; the new household starts from it.
  await context.addInitScript((doc) => {
    if (localStorage.getItem("kinnest.v1") === null) localStorage.setItem("kinnest.v1", doc);
  }, text);
  await context.addInitScript(installTimer);
  const page = await context.newPage();
  await page.goto(`${appUrl}/index.html`);
  const email = `bench-${preset}-${Date.now()}@bench.example`;
  await signInWithNewHousehold(page, stack, email, `Bench ${preset}`);
  const stored = await page.evaluate(() => localStorage.getItem("kinnest.v1")?.length ?? 0);

  const nav = page.locator("nav").first();
  const go = async (name) => {
    await nav.getByRole("button", { name, exact: true }).click();
    await page.locator("main h1").first().waitFor();
  };
  await go("Schedule");
  if (process.env.TRACE) await browser.startTracing(page, { categories: ["devtools.timeline", "disabled-by-default-devtools.timeline", "blink.user_timing", "v8"] });
  const results = { floor: [], save: [], open: [], switch: [] };
  for (let i = 0; i < samples; i++) {
    await timedClick(page, "floor", page.locator("main h1").first());
  }
  for (let i = 0; i < samples; i++) {
    // The timer records every trusted click: the one that opens the dialog is recorded under a label
    // of its own (reported apart), not as the Save before it. It is not waited after, so that the
    // Saves keep their pace.
    await page.evaluate(() => (window.__kinnestLabel = "open"));
    await page.getByRole("button", { name: "Add activity" }).first().click();
    const dialog = page.getByRole("dialog");
    await dialog.getByPlaceholder("e.g. Taekwondo class").fill(`Bench activity ${i}`);
    await timedClick(page, "save", dialog.getByRole("button", { name: "Save" }));
    await dialog.waitFor({ state: "detached" });
  }
  for (let i = 0; i < samples; i++) {
    await timedClick(page, "switch", nav.getByRole("button", { name: i % 2 ? "Schedule" : "Home", exact: true }));
  }
  const times = await page.evaluate(() => window.__kinnestTimes);
  for (const { label, ms } of times) results[label]?.push(ms);
  if (process.env.TRACE) {
    // The page's clock against the trace's: a mark taken now, at a known time of the page.
    const now = await page.evaluate(() => (performance.mark("kinnest-clock"), performance.now()));
    const events = JSON.parse((await browser.stopTracing()).toString()).traceEvents;
    printSlowest(preset, events, times, now);
  }
  await context.close();
  const row = { document: preset, bytes: text.length, stored };
  for (const [name, xs] of Object.entries(results)) {
    row[`${name}P50`] = percentile(xs, 50);
    row[`${name}P95`] = percentile(xs, 95);
  }
  row.saveRatio = row.saveP95 / row.floorP95;
  row.switchRatio = row.switchP95 / row.floorP95;
  return row;
}

// For the slowest samples of each kind: the main thread's tasks from the click's input to the frame
// after it, each with its longest pieces (names as the trace gives them), and the collections.
function printSlowest(preset, events, times, clockNow) {
  const clock = events.find((e) => e.name === "kinnest-clock");
  const main = new Set(events.filter((e) => e.name === "thread_name" && e.args.name === "CrRendererMain").map((e) => `${e.pid}:${e.tid}`));
  const onMain = events.filter((e) => main.has(`${e.pid}:${e.tid}`) && e.ph === "X" && e.pid === clock?.pid).sort((a, b) => a.ts - b.ts);
  const toTrace = (ms) => clock.ts + (ms - clockNow) * 1000;
  for (const label of ["floor", "save", "open", "switch"]) {
    const mine = times.filter((t) => t.label === label).sort((a, b) => b.ms - a.ms).slice(0, 3);
    for (const t of mine) {
      const from = toTrace(t.start);
      const to = toTrace(t.start + t.ms);
      const tasks = onMain.filter((e) => e.name === "RunTask" && e.ts + e.dur >= from && e.ts <= to && e.dur >= 300);
      const parts = tasks.map((task) => {
        // Its pieces of 0.3 ms or more, or else its first ones, named as the trace names them (a
        // timer, a posted message, a script function).
        const inside = onMain.filter((e) => e !== task && e.ts >= task.ts && e.ts + e.dur <= task.ts + task.dur);
        const long = inside.filter((e) => e.dur >= 300);
        const label = (e) =>
          e.name + (e.name === "EventDispatch" ? `:${e.args.data.type}` : e.name === "FunctionCall" ? `:${e.args.data?.functionName || "?"}` : "");
        const names = [...new Set((long.length ? long : inside.slice(0, 3)).map(label))].slice(0, 6);
        return `${(task.dur / 1000).toFixed(1)} ms [${names.join(", ")}]`;
      });
      const gc = onMain.filter((e) => /GC|Scavenge|MarkCompact/i.test(e.name) && e.ts >= from && e.ts <= to).reduce((sum, e) => sum + e.dur, 0);
      console.log(`${preset} ${label} ${t.ms.toFixed(1)} ms: gc ${(gc / 1000).toFixed(1)} ms; ${parts.join("; ")}`);
    }
  }
}

const stack = await startStack(join(build, "server/kinnest-household-server"));
const web = mkdtempSync(join(tmpdir(), "kinnest-bench-web-"));
let browser;
let server;
try {
  execFileSync("npx", ["vite", "build", "--logLevel", "error"], {
    cwd: source,
    env: { ...process.env, KINNEST_BACKEND_URL: stack.url, KINNEST_WEB_OUT: web },
    stdio: "inherit",
  });
  server = await servePage(web);
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium" });
  const reference = await measureReference(browser, samples);
  const rows = [];
  for (const preset of ["small", "1y", "5y"]) {
    rows.push({ ...(await measure(browser, server.url, stack, preset)), referenceP50: reference.p50, referenceP95: reference.p95 });
  }
  console.log(`${samples} samples each, ${new Date().toISOString()}`);
  console.log(`reference (a fixed week of 70 rows built, styled and laid out, not our page): p50 ${reference.p50.toFixed(1)} ms, p95 ${reference.p95.toFixed(1)} ms`);
  console.log("| document | floor p95 ms | save p50 ms | save p95 ms | ratio | switch p50 ms | switch p95 ms | ratio | open p50 ms | open p95 ms |");
  console.log("|---|---|---|---|---|---|---|---|---|---|");
  for (const r of rows) {
    console.log(
      `| ${r.document} (${(r.bytes / 1e6).toFixed(2)} MB) | ${r.floorP95.toFixed(1)} | ${r.saveP50.toFixed(1)} | ${r.saveP95.toFixed(1)} | ${r.saveRatio.toFixed(2)} | ${r.switchP50.toFixed(1)} | ${r.switchP95.toFixed(1)} | ${r.switchRatio.toFixed(2)} | ${r.openP50.toFixed(1)} | ${r.openP95.toFixed(1)} |`,
    );
  }
  console.log(JSON.stringify(rows));
} finally {
  await browser?.close();
  server?.close();
  await stack.stop();
  rmSync(web, { recursive: true, force: true });
}
