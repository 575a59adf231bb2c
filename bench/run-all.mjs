#!/usr/bin/env node
// Runs the benchmarks that have floors in one go, one after the other on the same machine, and
// prints one table of each figure against its floor measured in the same run:
//   - interaction (bench/interaction.mjs): a Save and a section change to the next frame, p95,
//     against a click that does nothing, on the small, one-year and five-year family documents;
//   - start (bench/shell-startup.mjs, the shipped acceleration policy): the sign-in screen and a
//     signed-in start with the one-year document, to the first drawing and PSS, against a bare
//     WebKitGTK window, medians of START_RUNS rounds (15 unless given);
//   - sync delivery (bench/sync-delivery.mjs): a change on one device drawn on the other, and the
//     pushes each change costs (its own floors: the 600 ms debounce, one push), on the three family
//     documents in chromium, and on the small and one-year ones between two desktop windows
//     (bench/shell-sync-delivery.mjs, the test build's shell);
//   - household server (bench/server-upsert.mjs): upserts per second against the same upsert
//     straight into PostgreSQL; realtime delivery beside 800 other subscribers
//     (bench/realtime-fanout.mjs) against its goal;
//   - script size (bench/script-size.mjs): the built page's one script after Brotli, against its goal.
// With --write, the table and the raw output go into bench/README.md under "All benchmarks",
// replacing the section of an earlier run with the same label.
//
//   node bench/run-all.mjs [build dir] [--label "after"] [--write] [--skip interaction,start,sync,shell-sync,server,fanout,script]
//                          [--source <tree>]   (the page built from another tree, e.g. an earlier one)
// Needs `cmake --build` with -DKINNEST_TESTS=ON (kinnest-test, the household server). The start
// benchmark runs the household server at the build's backend address, so nothing else may use it.
import { spawn } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";

const repo = resolve(import.meta.dirname, "..");
const args = process.argv.slice(2);
const options = {};
const positional = [];
for (let i = 0; i < args.length; i++) {
  if (args[i] === "--write") options.write = true;
  else if (args[i].startsWith("--")) options[args[i].slice(2)] = args[++i];
  else positional.push(args[i]);
}
const build = resolve(repo, positional[0] ?? "build");
const label = options.label ?? new Date().toISOString().slice(0, 10);
const skip = new Set((options.skip ?? "").split(",").filter(Boolean));
// --source <tree>: the page (interaction, sync) built from another tree, e.g. an earlier version.
const source = options.source ? ["--source", resolve(options.source)] : [];

/** Runs a benchmark script; its output is echoed and returned. */
function run(script, scriptArgs, env = {}) {
  return new Promise((done, fail) => {
    const child = spawn(process.execPath, [join(repo, "bench", script), ...scriptArgs], {
      cwd: repo,
      env: { ...process.env, ...env },
      stdio: ["ignore", "pipe", "inherit"],
    });
    let out = "";
    child.stdout.on("data", (chunk) => {
      out += chunk;
      process.stdout.write(chunk);
    });
    child.on("exit", (code) => (code === 0 ? done(out) : fail(new Error(`${script} ended with ${code}`))));
  });
}

const lastJson = (out) => JSON.parse(out.trim().split("\n").filter((l) => l.startsWith("[")).at(-1));
const ms = (x) => `${x.toFixed(1)} ms`;
const rows = [];
const raw = [];

if (!skip.has("interaction")) {
  const out = await run("interaction.mjs", [build, ...source]);
  raw.push(["interaction", out]);
  for (const r of lastJson(out)) {
    const doc = `${r.document} (${(r.bytes / 1e6).toFixed(2)} MB)`;
    rows.push([`Save to the next frame, p95, ${doc}`, ms(r.saveP95), `click doing nothing ${ms(r.floorP95)}`, r.saveRatio]);
    rows.push([`Section change to the next frame, p95, ${doc}`, ms(r.switchP95), `click doing nothing ${ms(r.floorP95)}`, r.switchRatio]);
  }
  // The machine's speed in this run, against which runs made at other hours can be compared.
  const year = lastJson(out).find((r) => r.document === "1y");
  if (year?.referenceP50 !== undefined) {
    rows.push([
      "Save to the next frame, p50, 1y, against a fixed drawing that is not the page (follows only the machine)",
      ms(year.saveP50),
      `drawing reference p50 ${ms(year.referenceP50)}`,
      year.saveP50 / year.referenceP50,
    ]);
  }
}
if (!skip.has("start")) {
  // Fifteen rounds: a start's time spreads by a tenth from one round to the next on this shared
  // machine, and the median of five moved the ratio by as much as the goal's margin.
  const out = await run("shell-startup.mjs", [build], { POLICIES: "never", RUNS: process.env.START_RUNS ?? "15" });
  raw.push(["start", out]);
  for (const r of lastJson(out)) {
    rows.push([`Start to the first drawing, ${r.scenario}`, `${r.kinnestMs.toFixed(0)} ms`, `bare WebKitGTK window ${r.minimalMs.toFixed(0)} ms`, r.msRatio]);
    rows.push([`PSS 2 s after the first drawing, ${r.scenario}`, `${r.kinnestMiB.toFixed(0)} MiB`, `bare WebKitGTK window ${r.minimalMiB.toFixed(0)} MiB`, r.mibRatio]);
    rows.push([`Anonymous memory 2 s after the first drawing, ${r.scenario}`, `${r.kinnestAnonMiB.toFixed(0)} MiB`, `bare WebKitGTK window ${r.minimalAnonMiB.toFixed(0)} MiB`, r.anonRatio]);
  }
}
if (!skip.has("sync")) {
  const out = await run("sync-delivery.mjs", source);
  raw.push(["sync", out]);
  for (const line of out.split("\n").filter((l) => /^\| (small|1y|5y) \|/.test(l))) {
    const [doc, bytes, p50, p99, pushes] = line.split("|").slice(1, 6).map((c) => c.trim());
    const size = `${doc} (${(Number(bytes) / 1e6).toFixed(2)} MB)`;
    rows.push([`Sync delivery p50, ${size}`, `${p50} ms`, "the push debounce 600 ms", Number(p50) / 600]);
    rows.push([`Sync delivery p99, ${size}`, `${p99} ms`, "the push debounce 600 ms", Number(p99) / 600]);
    rows.push([`Pushes per change, ${size}`, pushes, "one push", Number(pushes)]);
  }
}
if (!skip.has("shell-sync")) {
  const out = await run("shell-sync-delivery.mjs", [build]);
  raw.push(["shell-sync", out]);
  for (const r of lastJson(out)) {
    const size = `${r.preset} (${(r.bytes / 1e6).toFixed(2)} MB)`;
    rows.push([`Sync delivery p50 between two desktop windows, ${size}`, `${r.p50} ms`, "the push debounce 600 ms", r.p50 / 600]);
    rows.push([`Sync delivery p99 between two desktop windows, ${size}`, `${r.p99} ms`, "the push debounce 600 ms", r.p99 / 600]);
    rows.push([`Pushes per change between two desktop windows, ${size}`, r.pushesPerChange.toFixed(2), "one push", r.pushesPerChange]);
  }
}
if (!skip.has("server")) {
  const out = await run("server-upsert.mjs", [join(build, "server/kinnest-household-server")]);
  raw.push(["server", out]);
  for (const r of lastJson(out)) {
    rows.push([
      `Upserts per second, ${r.households} household${r.households > 1 ? "s" : ""}, ${r.document}`,
      `${r.rps.toFixed(0)}/s`,
      `direct PostgreSQL ${r.directRps.toFixed(0)}/s`,
      r.ratio,
    ]);
    rows.push([
      `Upserts per second, ${r.households} household${r.households > 1 ? "s" : ""}, ${r.document}, against the same access rules`,
      `${r.rps.toFixed(0)}/s`,
      `direct PostgreSQL as the writer ${r.rulesRps.toFixed(0)}/s`,
      r.rulesRatio,
    ]);
  }
}

if (!skip.has("fanout")) {
  const out = await run("realtime-fanout.mjs", [build]);
  raw.push(["fanout", out]);
  const r = lastJson(`[${out.trim().split("\n").at(-1)}]`)[0];
  rows.push([`Realtime delivery p50, ${r.subscribers} other subscribers`, ms(r.p50), "the goal 50 ms", r.p50 / 50]);
  // Every change counts, the first (which creates the row, so its decisions are made with it) too.
  rows.push([`Realtime delivery p99, ${r.subscribers} other subscribers`, ms(r.p99), "the goal 50 ms", r.p99 / 50]);
  if (r.floorP50 !== undefined) {
    rows.push([`Realtime delivery p50, ${r.subscribers} other subscribers, against none`, ms(r.p50), `no other subscriber ${ms(r.floorP50)}`, r.p50 / r.floorP50]);
  }
}

if (!skip.has("script")) {
  const out = await run("script-size.mjs", [join(build, "web")]);
  raw.push(["script", out]);
  const [script] = lastJson(out);
  const kib = script.brotli / 1024;
  rows.push(["Script after Brotli (quality 11)", `${kib.toFixed(1)} KiB`, "the goal 50 KiB", kib / 50]);
}

const table = [
  "| figure | measured | floor, same run | ratio |",
  "|---|---|---|---|",
  ...rows.map(([what, value, floor, ratio]) => `| ${what} | ${value} | ${floor} | ${ratio.toFixed(2)} |`),
].join("\n");
console.log(`\n${label}\n\n${table}`);

if (options.write) {
  const readme = join(repo, "bench/README.md");
  let text = readFileSync(readme, "utf8");
  const heading = "## All benchmarks";
  if (!text.includes(heading)) {
    text += `\n${heading}\n\n\`node bench/run-all.mjs build --label <label> --write\` runs the interaction, start, sync and\nserver benchmarks one after the other and records each run here as one table, every figure next\nto its floor measured in the same run.\n`;
  }
  const section = `\n### ${label}\n\n${table}\n\n<details><summary>Output of each benchmark</summary>\n\n${raw
    .map(([name, out]) => `${name}:\n\n\`\`\`\n${out.trim()}\n\`\`\`\n`)
    .join("\n")}\n</details>\n`;
  const start = text.indexOf(`\n### ${label}\n`);
  if (start >= 0) {
    const end = text.indexOf("\n### ", start + 1);
    text = text.slice(0, start) + section + (end >= 0 ? text.slice(end) : "");
  } else {
    text += section;
  }
  writeFileSync(readme, text);
}
