#!/usr/bin/env node
// Start-up time (exec to the first drawing of #root) and memory (PSS, and anonymous memory, of the
// shell with its web and network processes, 2 s after that drawing) of kinnest-test, next to bench/shell-minimal.c
// (one WebKitGTK view loading an empty page from a custom scheme), under each hardware
// acceleration policy. Median of RUNS runs, interleaved so that both programs see the same machine.
//
// A second scenario, "signed in", starts the shell as a family does every morning: signed in, with a
// household whose document is the one-year family document, stored on the device by an earlier
// start; it is timed to the first drawing of the frame with a section (the household server of the
// build runs at the build's backend address for it).
//
//   node bench/shell-startup.mjs [build dir]      (default: build; needs kinnest-test)
//   RUNS=5 by default; POLICIES=never (a comma list) for fewer policies; SIGNED_IN=0 to skip it;
//   SMAPS=<dir> to keep each sample's smaps of every process.
//   Each sample also takes the CPU time (user and system) of every process from its exec to the sample.
//   IDLE=<seconds>: each sample then also waits that long with the window left alone, and reports the
//   CPU time each process spent in that wait and the memory at its end (what a setting costs, or gives
//   back, once the start is over). The table's figures stay the ones 2 s after the drawing.
//   MARKS=1: the signed-in starts also log where the page's time went (--bench-start-marks), and
//   the medians of those steps are printed after the table (the starts are then not the ones the
//   table would time without it: leave it off for the figures).
//   COMPARE=<another build dir>: the signed-in starts also run that build's shell, in the same rounds
//   (the two shells taking turns at going first, then the bare window), and its median and ratio are
//   printed after the table.
//   SHELL_ENV / COMPARE_ENV='{"NAME":"value"}': more environment for this build's shell, or for the
//   compared one (and so for their web and network processes), to compare a setting in the same
//   rounds: COMPARE a folder holding a link to this build's kinnest-test, and one of the two set.
// Each program's medians are also split at its page's navigation (the page's clock in the report):
// exec to the navigation is the program's own start, the rest the page's.
// The last line of the output is the results as JSON, for bench/run-all.mjs.
import { execFileSync, spawn } from "node:child_process";
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, dirname, join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { anonKey, startStack } from "./lib/stack.mjs";

const repo = resolve(import.meta.dirname, "..");
const build = resolve(repo, process.argv[2] ?? "build");
const runs = Number(process.env.RUNS ?? 5);
const shell = join(build, "kinnest-test");
const minimalSource = join(repo, "bench/shell-minimal.c");
const minimal = join(build, "bench-shell-minimal");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

if (!existsSync(shell)) throw new Error(`${shell} missing: build with -DKINNEST_TESTS=ON`);
if (!existsSync(minimal) || statSync(minimal).mtimeMs < statSync(minimalSource).mtimeMs) {
  const flags = execFileSync("pkg-config", ["--cflags", "--libs", "webkit2gtk-4.1", "gtk+-3.0"], {
    encoding: "utf8",
  }).trim().split(/\s+/);
  execFileSync("cc", ["-O2", "-o", minimal, minimalSource, ...flags], { stdio: "inherit" });
}

// A private X server and session bus, as in the shell's end-to-end tests.
let display = 150 + Math.floor(Math.random() * 100);
while (existsSync(`/tmp/.X${display}-lock`)) display++;
const xvfb = spawn("Xvfb", [`:${display}`, "-screen", "0", "1600x1200x24", "-nolisten", "tcp"], {
  stdio: "ignore",
});
while (!existsSync(`/tmp/.X11-unix/X${display}`)) await sleep(50);
const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
  stdio: ["ignore", "pipe", "ignore"],
});
const busAddress = await new Promise((ok) => bus.stdout.once("data", (d) => ok(d.toString().trim())));

function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // gone already
    }
  }
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) ?? []));
  return all;
}

// A process still running (a zombie has ended; whoever adopted it reaps it in its own time).
function running(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat[stat.lastIndexOf(")") + 2] !== "Z";
  } catch {
    return false;
  }
}

// The PSS and the anonymous memory of a process and its descendants, in MiB. The PSS counts a share
// of every library page the processes map, so it falls when other programs on the machine map the
// same libraries (other WebKit windows); the anonymous memory is the processes' own and does not.
// The shell, "web" or "network" (WebKit's process names are cut to 15 characters).
function processName(p, shellPid) {
  if (p === shellPid) return "shell";
  const comm = readFileSync(`/proc/${p}/comm`, "utf8").trim();
  return comm.startsWith("WebKitWeb") ? "web" : comm.startsWith("WebKitNet") ? "network" : comm;
}

// Copies each process's smaps (every mapping's memory) into `dir`, as <label>-<process>.smaps.
function saveSmaps(pid, dir, label) {
  mkdirSync(dir, { recursive: true });
  for (const p of descendants(pid)) {
    try {
      writeFileSync(join(dir, `${label}-${processName(p, pid)}.smaps`), readFileSync(`/proc/${p}/smaps`, "utf8"));
    } catch {
      // gone already
    }
  }
}

// `byProcess`: the anonymous memory of each process by its name (the shell, its web and network
// processes), to tell which one moved.
function memoryMiB(pid) {
  let pss = 0;
  let anonymous = 0;
  const byProcess = {};
  for (const p of descendants(pid)) {
    try {
      const rollup = readFileSync(`/proc/${p}/smaps_rollup`, "utf8");
      const name = processName(p, pid);
      const own = Number(/^Anonymous:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      pss += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      anonymous += own;
      byProcess[name] = (byProcess[name] ?? 0) + own / 1024;
    } catch {
      // gone already
    }
  }
  return { pss: pss / 1024, anonymous: anonymous / 1024, byProcess };
}

// The CPU time (user and system) of a process and its descendants so far, in ms, by process name.
const clockTicks = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim());
function cpuMs(pid) {
  const byProcess = {};
  for (const p of descendants(pid)) {
    try {
      const stat = readFileSync(`/proc/${p}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      const name = processName(p, pid);
      // utime and stime, fields 14 and 15 of the line (11 and 12 after the name).
      byProcess[name] = (byProcess[name] ?? 0) + ((Number(fields[11]) + Number(fields[12])) * 1000) / clockTicks;
    } catch {
      // gone already
    }
  }
  return byProcess;
}
const idleMs = Number(process.env.IDLE ?? 0) * 1000;

// `from`: a home folder to start from (copied), `marker`: the console line that counts as drawn.
// `keep`: leave the home folder in place and return it.
// SMAPS=<dir>: every sample also writes each process's smaps there (where the memory is, by mapping).
const smaps = process.env.SMAPS;
let sampled = 0;

async function once(program, args, { from, marker = "kinnest-first-draw", settle = 2000, keep = false } = {}) {
  const home = mkdtempSync(join(tmpdir(), "kinnest-bench-"));
  if (from) cpSync(from, home, { recursive: true });
  const env = {
    PATH: process.env.PATH,
    LANG: "C.UTF-8",
    DISPLAY: `:${display}`,
    HOME: home,
    XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"),
    XDG_RUNTIME_DIR: join(home, "runtime"),
    DBUS_SESSION_BUS_ADDRESS: busAddress,
    NO_AT_BRIDGE: "1",
    ...(program === shell ? JSON.parse(process.env.SHELL_ENV ?? "{}") : {}),
    ...(program === compared ? JSON.parse(process.env.COMPARE_ENV ?? "{}") : {}),
  };
  rmSync(env.XDG_RUNTIME_DIR, { recursive: true, force: true });
  mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
  const start = process.hrtime.bigint();
  const child = spawn(program, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  let marks;
  let pageMs;
  const drawn = await new Promise((ok, fail) => {
    const timer = setTimeout(() => fail(new Error(`${program}: no first drawing`)), 20_000);
    const look = (chunk) => {
      const found = /kinnest-start-marks (\{.*\})/.exec(chunk.toString());
      if (found) marks = JSON.parse(found[1]);
      if (chunk.toString().includes(marker)) {
        // The report gives the page's own clock, ms from its navigation.
        pageMs = Number(new RegExp(`${marker} (\\d+)`).exec(chunk.toString())?.[1]);
        clearTimeout(timer);
        ok(Number(process.hrtime.bigint() - start) / 1e6);
      }
    };
    child.stdout.on("data", look);
    child.stderr.on("data", look);
  });
  await sleep(settle);
  const memory = memoryMiB(child.pid);
  const cpu = cpuMs(child.pid);
  if (smaps) saveSmaps(child.pid, smaps, `${basename(program)}-${from ? "signed-in" : "plain"}-${++sampled}`);
  let idle;
  if (idleMs > 0) {
    await sleep(idleMs);
    const after = cpuMs(child.pid);
    const spent = Object.fromEntries(Object.entries(after).map(([name, ms]) => [name, ms - (cpu[name] ?? 0)]));
    idle = { cpu: spent, memory: memoryMiB(child.pid) };
  }
  const family = descendants(child.pid);
  const exited = new Promise((ok) => child.once("exit", ok));
  child.kill("SIGTERM");
  await exited;
  // The web and network processes end after the shell; until they have, they may still write
  // into the home folder, and removing it would fail with ENOTEMPTY.
  for (let waited = 0; waited < 5000 && family.some(running); waited += 20) await sleep(20);
  const sample = { ms: drawn, pageMs, mib: memory.pss, anonMiB: memory.anonymous, byProcess: memory.byProcess, cpu, idle, marks };
  if (keep) return { ...sample, home };
  rmSync(home, { recursive: true, force: true, maxRetries: 10 });
  return sample;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const policies = (process.env.POLICIES ?? "default,always,never").split(",");
const withMarks = process.env.MARKS === "1";
const compared = process.env.COMPARE ? join(resolve(repo, process.env.COMPARE), "kinnest-test") : null;
if (compared && !existsSync(compared)) throw new Error(`${compared} missing`);

// The signed-in home: a user with a household holding the one-year document, signed in by an
// earlier start through the returning sign-in link, which stayed open until the document was pulled
// and stored and was then closed as a user closes it.
async function signedInHome() {
  const cache = readFileSync(join(build, "CMakeCache.txt"), "utf8");
  const backendUrl = /^KINNEST_BACKEND_URL:\w+=(.*)$/m.exec(cache)?.[1] ?? "http://127.0.0.1:54321";
  const port = Number(new URL(backendUrl).port);
  const docs = process.env.KINNEST_FAMILY_DOCS ?? findUp("shared/bench/family-docs");
  const { generateFamily } = await import(pathToFileURL(join(docs, "generate.mjs")).href);
  const stack = await startStack(join(build, "server/kinnest-household-server"), port);
  try {
    return await signIn(stack, generateFamily);
  } catch (error) {
    await stack.stop();
    throw error;
  }
}

async function signIn(stack, generateFamily) {
  const email = `bench-start-${Date.now()}@bench.example`;
  const headers = { apikey: anonKey, "content-type": "application/json" };
  const ask = async (path, init) => {
    const res = await fetch(`${stack.url}${path}`, init);
    if (res.status >= 300) throw new Error(`${path}: ${res.status} ${await res.text()}`);
    return res;
  };
  // The returning link of a sign-in mail, as the desktop window receives it: the session is in
  // its fragment, and the same session writes the household from here.
  await ask(`/auth/v1/otp?redirect_to=${encodeURIComponent("kinnest://app/")}`, {
    method: "POST",
    headers,
    body: JSON.stringify({ email, create_user: true }),
  });
  const answer = await fetch(await stack.latestLink(email), { redirect: "manual" });
  const address = answer.headers.get("location") ?? "";
  if (!address.startsWith("kinnest://app/#access_token=")) throw new Error(`the sign-in link answered ${answer.status}`);
  const token = new URLSearchParams(address.slice(address.indexOf("#") + 1)).get("access_token");
  const userId = JSON.parse(Buffer.from(token.split(".")[1], "base64url").toString()).sub;
  const user = { ...headers, authorization: `Bearer ${token}` };
  const [home] = await (
    await ask("/rest/v1/households?select=*", { method: "POST", headers: { ...user, prefer: "return=representation" }, body: JSON.stringify({ name: "The Bench family" }) })
  ).json();
  await ask("/rest/v1/household_members", { method: "POST", headers: user, body: JSON.stringify({ household_id: home.id, user_id: userId, role: "parent" }) });
  await ask("/rest/v1/household_state?on_conflict=household_id", {
    method: "POST",
    headers: { ...user, prefer: "resolution=merge-duplicates" },
    body: JSON.stringify({ household_id: home.id, state: generateFamily({ preset: "1y", seed: 1 }), updated_by: userId }),
  });
  const first = await once(shell, ["--bench-first-draw", "--hardware-acceleration=never", address], {
    marker: "kinnest-frame-draw",
    settle: 10_000,
    keep: true,
  });
  // WebKit keeps local storage in SQLite files (with a write-ahead log) under the data folder.
  const files = execFileSync("find", [first.home, "-path", "*localstorage*", "-type", "f", "-printf", "%s %p\n"], { encoding: "utf8" });
  const bytes = files.split("\n").filter(Boolean).reduce((sum, line) => sum + Number(line.split(" ")[0]), 0);
  if (bytes < 500_000) throw new Error(`the first signed-in start did not store the household's document:\n${files}`);
  return { stack, home: first.home };
}

function findUp(path) {
  for (let dir = repo; dir !== dirname(dir); dir = dirname(dir)) {
    if (existsSync(join(dir, path))) return join(dir, path);
  }
  throw new Error(`${path} not found: set KINNEST_FAMILY_DOCS`);
}

const results = {};
let signedIn;
try {
  // Builds from before the frame's own drawing was reported cannot be timed signed in.
  const framed = readFileSync(shell).includes("kinnest-frame-draw");
  if (!framed) console.log("this build does not report the frame's drawing: no signed-in start");
  if (process.env.SIGNED_IN !== "0" && framed) signedIn = await signedInHome();
  for (let run = 0; run < runs; run++) {
    for (const policy of policies) {
      for (const [name, program, args] of [
        ["kinnest", shell, ["--bench-first-draw", `--hardware-acceleration=${policy}`]],
        ["minimal", minimal, policy === "default" ? [] : [`--hardware-acceleration=${policy}`]],
      ]) {
        const key = `${name}/${policy}`;
        (results[key] ??= []).push(await once(program, args));
      }
    }
    if (signedIn) {
      const signedInArgs = ["--bench-first-draw", "--hardware-acceleration=never", ...(withMarks ? ["--bench-start-marks"] : [])];
      const fromHome = { from: signedIn.home, marker: "kinnest-frame-draw" };
      // The two shells take turns at going first, so that neither gains from its place in the round
      // (in four runs that always put one first, the first took -7 to 39 ms longer from exec to its
      // navigation with the same shell code).
      const shells = [["kinnest/signed-in", shell]];
      if (compared) shells[run % 2 === 0 ? "unshift" : "push"](["compared/signed-in", compared]);
      for (const [key, program] of shells) (results[key] ??= []).push(await once(program, signedInArgs, fromHome));
      (results["minimal/signed-in"] ??= []).push(await once(minimal, ["--hardware-acceleration=never"]));
    }
  }
} finally {
  bus.kill();
  xvfb.kill();
  if (signedIn) {
    rmSync(signedIn.home, { recursive: true, force: true, maxRetries: 10 });
    await signedIn.stack.stop();
  }
}

console.log(`median of ${runs} runs, ${new Date().toISOString()}`);
for (const [key, samples] of Object.entries(results)) {
  console.log(`${key}: ${samples.map((r) => `${r.ms.toFixed(0)} ms/${r.mib.toFixed(0)} MiB/${r.anonMiB.toFixed(0)} anon`).join(", ")}`);
  const names = [...new Set(samples.flatMap((r) => Object.keys(r.byProcess)))].sort();
  const each = names.map((name) => `${name} ${median(samples.map((r) => r.byProcess[name] ?? 0)).toFixed(1)}`);
  console.log(`  anonymous MiB by process, medians: ${each.join(", ")}`);
  const cpu = names.map((name) => `${name} ${median(samples.map((r) => r.cpu[name] ?? 0)).toFixed(0)}`);
  console.log(`  CPU ms by process from exec to the sample, medians: ${cpu.join(", ")}`);
  if (idleMs > 0) {
    const spent = names.map((name) => `${name} ${median(samples.map((r) => r.idle.cpu[name] ?? 0)).toFixed(0)}`);
    const left = names.map((name) => `${name} ${median(samples.map((r) => r.idle.memory.byProcess[name] ?? 0)).toFixed(1)}`);
    const pss = median(samples.map((r) => r.idle.memory.pss)).toFixed(1);
    const anonymous = median(samples.map((r) => r.idle.memory.anonymous)).toFixed(1);
    console.log(`  the ${idleMs / 1000} s after the sample, medians: CPU ms ${spent.join(", ")}; at its end PSS ${pss} MiB, anonymous ${anonymous} MiB (${left.join(", ")})`);
  }
}
console.log("| start (policy) | kinnest ms | minimal ms | ratio | kinnest PSS MiB | minimal PSS MiB | ratio | kinnest anonymous MiB | minimal anonymous MiB | ratio |");
console.log("|---|---|---|---|---|---|---|---|---|---|");
const rows = [];
for (const scenario of [...policies, ...(signedIn ? ["signed-in"] : [])]) {
  const k = results[`kinnest/${scenario}`];
  const m = results[`minimal/${scenario}`];
  const row = {
    scenario: scenario === "signed-in" ? "signed in, one-year document (never)" : `sign-in screen (${scenario})`,
    kinnestMs: median(k.map((r) => r.ms)),
    minimalMs: median(m.map((r) => r.ms)),
    kinnestMiB: median(k.map((r) => r.mib)),
    minimalMiB: median(m.map((r) => r.mib)),
    kinnestAnonMiB: median(k.map((r) => r.anonMiB)),
    minimalAnonMiB: median(m.map((r) => r.anonMiB)),
  };
  row.msRatio = row.kinnestMs / row.minimalMs;
  row.mibRatio = row.kinnestMiB / row.minimalMiB;
  row.anonRatio = row.kinnestAnonMiB / row.minimalAnonMiB;
  rows.push(row);
  console.log(
    `| ${row.scenario} | ${row.kinnestMs.toFixed(0)} | ${row.minimalMs.toFixed(0)} | ${row.msRatio.toFixed(2)} | ${row.kinnestMiB.toFixed(0)} | ${row.minimalMiB.toFixed(0)} | ${row.mibRatio.toFixed(2)} | ${row.kinnestAnonMiB.toFixed(0)} | ${row.minimalAnonMiB.toFixed(0)} | ${row.anonRatio.toFixed(2)} |`,
  );
}
if (results["compared/signed-in"]) {
  const ms = (key) => median(results[key].map((r) => r.ms));
  const bare = ms("minimal/signed-in");
  const line = (key) => `${ms(key).toFixed(0)} ms (${(ms(key) / bare).toFixed(2)})`;
  console.log(`signed in, interleaved: ${process.env.COMPARE} ${line("compared/signed-in")}, this build ${line("kinnest/signed-in")}, bare window ${bare.toFixed(0)} ms`);
  // The same rounds' memory: PSS and anonymous memory, with the ratios to the bare window's.
  const mib = (key, field) => median(results[key].map((r) => r[field]));
  const memory = (key) =>
    ["mib", "anonMiB"].map((field) => `${mib(key, field).toFixed(1)} MiB (${(mib(key, field) / mib("minimal/signed-in", field)).toFixed(2)})`).join(" / ");
  console.log(
    `signed in, interleaved, PSS / anonymous: ${process.env.COMPARE} ${memory("compared/signed-in")}, this build ${memory("kinnest/signed-in")}, bare window ${memory("minimal/signed-in")}`,
  );
}
// Each program's time split at its page's navigation: exec to the navigation (the program's own
// start: GTK, the window, the web process) and the navigation to the drawing (the page's).
for (const [key, samples] of Object.entries(results)) {
  const split = samples.filter((r) => Number.isFinite(r.pageMs));
  if (split.length === 0) continue;
  const before = median(split.map((r) => r.ms - r.pageMs));
  const page = median(split.map((r) => r.pageMs));
  console.log(`${key}: exec to the navigation ${before.toFixed(0)} ms, the navigation to the drawing ${page.toFixed(0)} ms (medians of ${split.length})`);
}
// Each step's median over the signed-in starts, in ms from the navigation, in the order they came.
for (const [key, name] of [["compared/signed-in", process.env.COMPARE], ["kinnest/signed-in", "this build"]]) {
  const logged = withMarks ? (results[key] ?? []).map((r) => r.marks).filter(Boolean) : [];
  if (logged.length === 0) continue;
  const steps = [...new Set(logged.flatMap((m) => Object.keys(m)))].map((step) => [
    step,
    median(logged.filter((m) => step in m).map((m) => m[step])),
  ]);
  steps.sort((a, b) => a[1] - b[1]);
  console.log(`signed-in start of ${name}, ms from the navigation (medians of ${logged.length}): ${steps.map(([s, ms]) => `${s} ${ms.toFixed(1)}`).join(", ")}`);
}
console.log(JSON.stringify(rows));
