#!/usr/bin/env node
// Start-up time (exec to the first drawing of #root) and memory (PSS of the shell with its web
// and network processes, 2 s after that drawing) of kinnest-test, next to bench/shell-minimal.c
// (one WebKitGTK view loading an empty page from a custom scheme), under each hardware
// acceleration policy. Median of RUNS runs, interleaved so that both programs see the same machine.
//
//   node bench/shell-startup.mjs [build dir]      (default: build; needs kinnest-test)
//   RUNS=5 by default.
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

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

function pssMiB(pid) {
  let kib = 0;
  for (const p of descendants(pid)) {
    try {
      const rollup = readFileSync(`/proc/${p}/smaps_rollup`, "utf8");
      kib += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
    } catch {
      // gone already
    }
  }
  return kib / 1024;
}

async function once(program, args) {
  const home = mkdtempSync(join(tmpdir(), "kinnest-bench-"));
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
  };
  mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
  const start = process.hrtime.bigint();
  const child = spawn(program, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  const drawn = await new Promise((ok, fail) => {
    const timer = setTimeout(() => fail(new Error(`${program}: no first drawing`)), 20_000);
    const look = (chunk) => {
      if (chunk.toString().includes("kinnest-first-draw")) {
        clearTimeout(timer);
        ok(Number(process.hrtime.bigint() - start) / 1e6);
      }
    };
    child.stdout.on("data", look);
    child.stderr.on("data", look);
  });
  await sleep(2000);
  const memory = pssMiB(child.pid);
  const exited = new Promise((ok) => child.once("exit", ok));
  child.kill("SIGTERM");
  await exited;
  rmSync(home, { recursive: true, force: true });
  return { ms: drawn, mib: memory };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const policies = ["default", "always", "never"];
const results = {};
try {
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
  }
} finally {
  bus.kill();
  xvfb.kill();
}

console.log(`median of ${runs} runs, ${new Date().toISOString()}`);
for (const [key, samples] of Object.entries(results)) {
  console.log(`${key}: ${samples.map((r) => `${r.ms.toFixed(0)} ms/${r.mib.toFixed(0)} MiB`).join(", ")}`);
}
console.log("| policy | kinnest ms | minimal ms | ratio | kinnest PSS MiB | minimal PSS MiB | ratio |");
console.log("|---|---|---|---|---|---|---|");
for (const policy of policies) {
  const k = results[`kinnest/${policy}`];
  const m = results[`minimal/${policy}`];
  const km = median(k.map((r) => r.ms));
  const mm = median(m.map((r) => r.ms));
  const kp = median(k.map((r) => r.mib));
  const mp = median(m.map((r) => r.mib));
  console.log(
    `| ${policy} | ${km.toFixed(0)} | ${mm.toFixed(0)} | ${(km / mm).toFixed(2)} | ${kp.toFixed(0)} | ${mp.toFixed(0)} | ${(kp / mp).toFixed(2)} |`,
  );
}
