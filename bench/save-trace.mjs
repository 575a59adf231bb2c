#!/usr/bin/env node
// Where a Save's time goes in chromium, for looking into the interaction benchmark's Save: the same
// sign-in and family document (one year unless --doc), then SAMPLES Saves of a new activity (20
// unless set), and for each one the main thread's work by kind from a devtools.timeline trace: in the
// click's task (style, layout, pre-paint, the events) and in the frame after it (paint, layerize,
// commit). Medians are printed.
//
//   node bench/save-trace.mjs [build dir] [--doc small|1y|5y] [options]
//     --phases     no trace; from marks the page takes: the input's age when the click reaches the
//                  page, the click's handling, the wait for the frame and the frame (p50 and p95)
//     --profile    a CPU profile of each Save instead (self time by function; script not minified);
//                  with --switch, of each switch, with --open, of each opening of the dialog
//     --cancel     the dialog's Cancel instead of Save: the dialog's own cost without the new row
//     --remove     a row's Remove instead (no dialog): the week's change alone
//     --enter      Save pressed from the keyboard: the pointer stays where it was
//     --open       the click on "Add activity" that opens the dialog instead
//     --switch     the click on Schedule in the side navigation instead, from Home (the section
//                  switch that draws the week); with --to-home, the click on Home from Schedule
//     --floor      the click on the section's heading instead, which does nothing (the interaction
//                  benchmark's floor)
//     --css <text> / --eval <script>   added to the page after it loads, to try a change first
//     --ab <css>   the Saves alternate between the page as it is and the page with <css> added, in
//                  the same trace, and the medians of each are printed side by side: a change tried
//                  against the page in the same minutes of a shared machine
//     --layers     no trace: the compositor's layers after the Saves, with their size and why each is
//                  one (what layerize and commit work through in every frame that paints)
//     --out <file> the trace itself, for chromium's performance panel
//     --source <tree>  the page built from that tree (an earlier version) instead of this one
//     TRACE_MORE=<categories>          more trace categories
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { chromium } from "playwright-core";
import { loadFamilyGenerator, servePage, signInWithNewHousehold } from "./lib/page.mjs";
import { startStack } from "./lib/stack.mjs";

const repo = resolve(import.meta.dirname, "..");
const args = process.argv.slice(2);
const opt = (name) => (args.indexOf(name) >= 0 ? args[args.indexOf(name) + 1] : undefined);
const preset = opt("--doc") ?? "1y";
const out = opt("--out");
// The page built from another tree (an earlier version), against this build's server.
const source = opt("--source") ? resolve(opt("--source")) : repo;
// Style added to the page after it loads, to try a drawing change without building it in.
const css = opt("--css");
// Style switched on for every other Save (the trace's "b" Saves), to compare in one run.
const ab = opt("--ab");
const build = resolve(repo, args.find((a, i) => !a.startsWith("--") && !args[i - 1]?.startsWith("--")) ?? "build");
const samples = Number(process.env.SAMPLES ?? 20);

const generateFamily = await loadFamilyGenerator(repo);
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : NaN;
};


// The kinds of work reported, by trace event name.
const kinds = {
  UpdateLayoutTree: "style",
  Layout: "layout",
  PrePaint: "prepaint",
  Paint: "paint",
  Layerize: "layerize",
  Commit: "commit",
  MajorGC: "gc",
  MinorGC: "gc",
};

function analyse(events, name = "save-click") {
  const marks = events.filter((e) => e.name === name && e.cat.includes("user_timing"));
  const main = new Set(events.filter((e) => e.name === "thread_name" && e.args.name === "CrRendererMain").map((e) => `${e.pid}:${e.tid}`));
  const onMain = events.filter((e) => main.has(`${e.pid}:${e.tid}`) && e.ph === "X").sort((a, b) => a.ts - b.ts);
  const tasks = onMain.filter((e) => e.name === "RunTask");
  const rows = [];
  for (const mark of marks) {
    const task = tasks.find((t) => t.ts <= mark.ts && mark.ts <= t.ts + t.dur);
    if (!task) continue;
    const inTask = onMain.filter((e) => e.ts >= task.ts && e.ts + e.dur <= task.ts + task.dur);
    const row = { task: task.dur / 1000 };
    for (const e of inTask) {
      const k = kinds[e.name];
      if (k) row[`task.${k}`] = (row[`task.${k}`] ?? 0) + e.dur / 1000;
      if (e.name === "EventDispatch") row[`task.ev.${e.args.data.type}`] = (row[`task.ev.${e.args.data.type}`] ?? 0) + e.dur / 1000;
      if (e.name === "UpdateLayoutTree") row["task.styled"] = (row["task.styled"] ?? 0) + (e.args.elementCount ?? 0);
      if (e.name === "Layout" && e.args.beginData) row["task.laidout"] = (row["task.laidout"] ?? 0) + (e.args.beginData.dirtyObjects ?? 0);
    }
    // The frame after: the next task holding a Commit.
    const frame = tasks.find((t) => t.ts > task.ts + task.dur && onMain.some((e) => e.name === "Commit" && e.ts >= t.ts && e.ts <= t.ts + t.dur));
    if (frame) {
      row.gap = (frame.ts - (task.ts + task.dur)) / 1000;
      row.frame = frame.dur / 1000;
      for (const e of onMain.filter((e) => e.ts >= frame.ts && e.ts + e.dur <= frame.ts + frame.dur)) {
        const k = kinds[e.name];
        if (k) row[`frame.${k}`] = (row[`frame.${k}`] ?? 0) + e.dur / 1000;
      }
    }
    rows.push(row);
  }
  return rows;
}

const stack = await startStack(join(build, "server/kinnest-household-server"));
const web = mkdtempSync(join(tmpdir(), "kinnest-bench-web-"));
let browser;
let server;
let page;
let save;
let addActivity;
try {
  // A profile names the page's functions: the script is then built without minifying.
  execFileSync("npx", ["vite", "build", "--logLevel", "error", ...(args.includes("--profile") ? ["--minify", "false"] : [])], {
    cwd: source,
    env: { ...process.env, KINNEST_BACKEND_URL: stack.url, KINNEST_WEB_OUT: web },
    stdio: "inherit",
  });
  server = await servePage(web);
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium" });
  const text = JSON.stringify(generateFamily({ preset, seed: 1 }));
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, reducedMotion: "reduce" });
  await context.addInitScript((doc) => {
    if (localStorage.getItem("kinnest.v1") === null) localStorage.setItem("kinnest.v1", doc);
    const mark = () => performance.mark(window.__variant === "b" ? "save-click-b" : "save-click");
    document.addEventListener("click", (e) => { if (e.isTrusted && window.__mark) mark(); }, true);
    document.addEventListener("keydown", (e) => { if (e.key === "Enter" && window.__mark) mark(); }, true);
  }, text);
  page = await context.newPage();
  await page.goto(`${server.url}/index.html`);
  const email = `trace-${Date.now()}@bench.example`;
  await signInWithNewHousehold(page, stack, email, "Trace");
  await page.locator("nav").first().getByRole("button", { name: "Schedule", exact: true }).click();
  await page.locator("main h1").first().waitFor();
  if (css) await page.addStyleTag({ content: css });
  // Script run in the page after it loads, to try a change without building it in.
  if (opt("--eval")) await page.evaluate(opt("--eval"));
  if (ab) {
    await page.addStyleTag({ content: ab });
    await page.evaluate(() => {
      const sheet = document.head.lastElementChild;
      sheet.id = "ab-style";
      sheet.disabled = true;
    });
  }
  // A Save of a new activity, unmeasured (to grow the week before measuring something else).
  addActivity = async (title) => {
    await page.getByRole("button", { name: "Add activity" }).first().click();
    const dialog = page.getByRole("dialog");
    await dialog.getByPlaceholder("e.g. Taekwondo class").fill(title);
    await dialog.getByRole("button", { name: "Save" }).click();
    await dialog.waitFor({ state: "detached" });
  };
  save = async (i) => {
    if (ab) {
      // The style changes two frames before the Save's dialog opens, so that its own restyle and
      // repaint are not in the Save's frame.
      await page.evaluate((b) => {
        window.__variant = b ? "b" : "a";
        document.getElementById("ab-style").disabled = !b;
        return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 50))));
      }, typeof i === "number" && i % 2 === 1);
    }
    if (args.includes("--switch")) {
      const nav = page.locator("nav").first();
      const [from, to] = args.includes("--to-home") ? ["Schedule", "Home"] : ["Home", "Schedule"];
      await nav.getByRole("button", { name: from, exact: true }).click();
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 250))));
      await page.evaluate(() => (window.__mark = true));
      await nav.getByRole("button", { name: to, exact: true }).click();
      await page.evaluate(() => (window.__mark = false));
      await page.locator(to === "Schedule" ? "main li[data-activity]" : "main h1").first().waitFor({ state: "attached" });
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 250))));
      return;
    }
    if (args.includes("--floor")) {
      await page.evaluate(() => (window.__mark = true));
      await page.locator("main h1").first().click();
      await page.evaluate(() => (window.__mark = false));
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 250))));
      return;
    }
    if (args.includes("--remove")) {
      // --remove: a row taken away without a dialog, for the cost of the week's change alone.
      await page.evaluate(() => (window.__mark = true));
      await page.locator("[data-activity]").first().getByRole("button", { name: /^Remove/ }).click();
      await page.evaluate(() => (window.__mark = false));
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 250))));
      return;
    }
    // --open: the click on "Add activity" that opens the dialog is the one measured instead.
    const opening = args.includes("--open");
    if (opening) await page.evaluate(() => (window.__mark = true));
    await page.getByRole("button", { name: "Add activity" }).first().click();
    if (opening) await page.evaluate(() => (window.__mark = false));
    const dialog = page.getByRole("dialog");
    await dialog.getByPlaceholder("e.g. Taekwondo class").fill(`Traced activity ${i}`);
    // --day <value>: the new activity on that day (mon … sun) instead of Monday.
    if (opt("--day")) await dialog.getByLabel("Day").selectOption(opt("--day"));
    if (!opening) await page.evaluate(() => (window.__mark = true));
    // --cancel: the dialog closes without a change, to tell its own cost from the new row's.
    const button = dialog.getByRole("button", { name: args.includes("--cancel") ? "Cancel" : "Save" });
    // --enter: pressed from the keyboard, the pointer left where it was.
    if (args.includes("--enter")) await button.press("Enter");
    else await button.click();
    await page.evaluate(() => (window.__mark = false));
    await dialog.waitFor({ state: "detached" });
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 250))));
  };
  // Three of the measured clicks first, unmeasured. --warm <n>: n clicks instead; with --switch, n - 1
  // new activities and one switch (the interaction benchmark switches sections after 30 Saves, each a
  // new activity on Monday: --switch --warm 31 measures that week).
  const warm = Number(opt("--warm") ?? 3);
  const adding = args.includes("--switch") && opt("--warm") !== undefined ? Math.max(0, warm - 1) : 0;
  for (let i = 0; i < adding; i++) await addActivity(`warm ${i}`);
  for (let i = adding; i < warm; i++) await save(`warm ${i}`);
  if (args.includes("--phases")) {
    // Without a trace: for each Save, the input's age when its click reached the page, the click's
    // task, the wait for the frame, and the frame, from marks the page takes itself.
    await page.evaluate(() => {
      window.__phases = [];
      // When the page sends its document: a push that falls inside a Save's time is counted.
      window.__pushes = [];
      const send = window.fetch;
      window.fetch = (...a) => {
        if (String(a[0]).includes("store_household_state")) window.__pushes.push(performance.now());
        return send(...a);
      };
      document.addEventListener("click", (event) => {
        if (!event.isTrusted || !window.__mark) return;
        const t0 = event.timeStamp;
        const t1 = performance.now();
        let t2 = 0;
        // After the page's handler and the redraw it started (Preact draws in a microtask after it).
        window.addEventListener("click", () => queueMicrotask(() => (t2 = performance.now())), { once: true });
        requestAnimationFrame((t3frame) => {
          const t3 = performance.now();
          const channel = new MessageChannel();
          channel.port1.onmessage = () => {
            const end = performance.now();
            const pushes = window.__pushes.filter((t) => t >= t0 - 5 && t <= end).length;
            window.__phases.push({ input: t1 - t0, task: t2 - t1, wait: t3 - t2, frame: end - t3, total: end - t0, pushes, variant: window.__variant });
          };
          channel.port2.postMessage(null);
        });
      }, true);
    });
    for (let i = 0; i < samples; i++) await save(i);
    const phases = await page.evaluate(() => window.__phases);
    const pushed = await page.evaluate(() => window.__pushes.length);
    console.log(`${pushed} pushes in ${phases.length} Saves; ${phases.filter((p) => p.pushes > 0).length} of them inside a Save's time`);
    for (const variant of ab ? ["a", "b"] : [undefined]) {
      if (ab) console.log(variant === "a" ? "as the page is (a):" : "with the style added (b):");
      const mine = phases.filter((p) => p.variant === variant);
      for (const k of ["input", "task", "wait", "frame", "total"]) {
        const xs = mine.map((p) => p[k]).sort((a, b) => a - b);
        console.log(`${k.padEnd(6)} p50 ${xs[Math.floor(xs.length / 2)].toFixed(1)}  p95 ${xs[Math.ceil(xs.length * 0.95) - 1].toFixed(1)}`);
      }
    }
  } else if (args.includes("--layers")) {
    for (let i = 0; i < samples; i++) await save(`layers ${i}`);
    const cdp = await context.newCDPSession(page);
    const changed = new Promise((r) => cdp.on("LayerTree.layerTreeDidChange", r));
    await cdp.send("LayerTree.enable");
    const { layers = [] } = await changed;
    console.log(`${layers.length} layers:`);
    for (const layer of layers) {
      const { compositingReasons = [] } = await cdp.send("LayerTree.compositingReasons", { layerId: layer.layerId }).catch(() => ({}));
      console.log(`  ${layer.layerId} ${Math.round(layer.width)}×${Math.round(layer.height)} at ${Math.round(layer.offsetX)},${Math.round(layer.offsetY)}${layer.drawsContent ? " draws" : ""}  ${compositingReasons.join(", ")}`);
    }
  } else if (args.includes("--profile")) {
    // CPU profile of each Save's click and frame: self time by function, summed over the Saves.
    const cdp = await context.newCDPSession(page);
    await cdp.send("Profiler.enable");
    await cdp.send("Profiler.setSamplingInterval", { interval: 50 });
    const self = new Map();
    const nav = page.locator("nav").first();
    const [from, to] = args.includes("--to-home") ? ["Schedule", "Home"] : ["Home", "Schedule"];
    for (let i = 0; i < samples; i++) {
      // With --switch, the section switch instead of the Save.
      let target;
      if (args.includes("--switch")) {
        await nav.getByRole("button", { name: from, exact: true }).click();
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 250))));
        target = nav.getByRole("button", { name: to, exact: true });
      } else if (args.includes("--open")) {
        // With --open, the click that opens the dialog (closed again by its Cancel before the next).
        if (i > 0) await page.getByRole("dialog").getByRole("button", { name: "Cancel" }).click();
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 250))));
        target = page.getByRole("button", { name: "Add activity" }).first();
      } else {
        await page.getByRole("button", { name: "Add activity" }).first().click();
        const dialog = page.getByRole("dialog");
        await dialog.getByPlaceholder("e.g. Taekwondo class").fill(`Profiled activity ${i}`);
        target = dialog.getByRole("button", { name: "Save" });
      }
      await cdp.send("Profiler.start");
      await target.click();
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
      const { profile } = await cdp.send("Profiler.stop");
      const byId = new Map(profile.nodes.map((n) => [n.id, n]));
      profile.samples.forEach((id, k) => {
        const n = byId.get(id);
        const f = n.callFrame;
        const name = `${f.functionName || "(anon)"} ${f.url.split("/").pop()}:${f.lineNumber}:${f.columnNumber}`;
        self.set(name, (self.get(name) ?? 0) + (profile.timeDeltas[k + 1] ?? 50) / 1000);
      });
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 250))));
    }
    const top = [...self].filter(([n]) => !n.startsWith("(idle)")).sort((a, b) => b[1] - a[1]).slice(0, 40);
    for (const [n, ms] of top) console.log(`${(ms / samples).toFixed(3).padStart(7)} ms  ${n}`);
  } else {
    await trace();
  }
  await context.close();
} finally {
  await browser?.close();
  server?.close();
  await stack.stop();
  rmSync(web, { recursive: true, force: true });
}

async function trace() {
  await browser.startTracing(page, {
    categories: ["devtools.timeline", "disabled-by-default-devtools.timeline", "blink.user_timing", "v8", ...(process.env.TRACE_MORE ?? "").split(",").filter(Boolean)],
  });
  for (let i = 0; i < samples; i++) await save(i);
  const trace = await browser.stopTracing();
  if (out) writeFileSync(out, trace);
  const events = JSON.parse(trace.toString()).traceEvents;
  const rows = analyse(events);
  if (ab) {
    const rowsB = analyse(events, "save-click-b");
    const keys = [...new Set([...rows, ...rowsB].flatMap(Object.keys))].sort();
    console.log(`${rows.length} Saves as the page is (a), ${rowsB.length} with the style added (b), ${preset} document, medians:`);
    for (const k of keys) console.log(`  ${k.padEnd(22)} ${median(rows.map((r) => r[k] ?? 0)).toFixed(2).padStart(7)} ${median(rowsB.map((r) => r[k] ?? 0)).toFixed(2).padStart(7)}`);
    return;
  }
  const keys = [...new Set(rows.flatMap(Object.keys))].sort();
  console.log(`${rows.length} Saves traced, ${preset} document, medians (ms; styled/laidout are counts):`);
  for (const k of keys) console.log(`  ${k.padEnd(22)} ${median(rows.map((r) => r[k] ?? 0)).toFixed(2)}`);
}
