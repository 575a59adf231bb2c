#!/usr/bin/env node
// Sync delivery between two desktop windows: the shell's test build started twice under a private
// X server, each with its own home and data folders (so its own local storage and single-instance
// claim), both signed in to one household on a private household stack at the build's backend
// address. Device A adds a member; each sample runs from A's click on Save to the first frame after
// B drew the new name, as in bench/sync-delivery.mjs (chromium). Both windows are driven through
// WebKitWebDriver; the page records the times itself (Date.now() on one machine), so the driver's
// round trips are not in the samples. There is no window manager: B opens over A, and A is driven
// only through the driver (clicks, typing, a script's click on Save), which needs no drawing of it.
//
//   node bench/shell-sync-delivery.mjs [build dir] [--changes 30] [--docs small,1y] [--push-pieces]
//
// Also printed: how many pushes both windows sent per change, the changes B had not drawn within
// 10 s, those missing on B at the end, and where A's part went (from the page's resource timing:
// the click to its push being sent, and the push's answer once stored).
import { spawn } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { countMissingNames, noteDrawnNames } from "./lib/drawnNames.mjs";
import { compareBodies, instrumentPushes, summarizePushes } from "./lib/pushPieces.mjs";
import { anonKey, freePort, sleep, startStack } from "./lib/stack.mjs";

const repo = resolve(import.meta.dirname, "..");
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(`--${name}`);
  return at >= 0 ? args[at + 1] : fallback;
};
const build = resolve(repo, args[0] && !args[0].startsWith("--") ? args[0] : "build");
const changes = Number(option("changes", "30"));
const docs = option("docs", "small,1y").split(",");
// Also time the synchronous pieces of A's pushes (bench/lib/pushPieces.mjs), and send A's body as
// text and as a Blob apart from the page's code.
const pushPieces = args.includes("--push-pieces");
const shell = join(build, "kinnest-test");
if (!existsSync(shell)) throw new Error(`${shell} missing: build with -DKINNEST_TESTS=ON`);
const familyDocs = [option("family-docs", ""), resolve(repo, "../shared/bench/family-docs"), resolve(repo, "../../shared/bench/family-docs")].find(
  (dir) => dir && existsSync(join(dir, "generate.mjs")),
);
if (!familyDocs) throw new Error("the family documents' generator was not found: pass --family-docs <dir>");
const { generateFamily } = await import(pathToFileURL(join(familyDocs, "generate.mjs")).href);

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
const median = (xs) => percentile([...xs].sort((x, y) => x - y), 50);

async function until(what, probe, timeoutMs = 30_000, everyMs = 50) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe().catch(() => undefined);
    if (value !== undefined && value !== null && value !== false) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(everyMs);
  }
}

// A private X server and session bus for both windows.
let display = 250 + Math.floor(Math.random() * 100);
while (existsSync(`/tmp/.X${display}-lock`) || existsSync(`/tmp/.X11-unix/X${display}`)) display++;
const xvfb = spawn("Xvfb", [`:${display}`, "-screen", "0", "1600x1200x24", "-nolisten", "tcp"], { stdio: "ignore" });
const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], { stdio: ["ignore", "pipe", "ignore"] });
const children = [xvfb, bus];
const homes = [];

// One window: its own home, driven through its own WebKitWebDriver.
async function openWindow(label, address, busAddress) {
  const home = mkdtempSync(join(tmpdir(), `kinnest-bench-sync-${label}-`));
  homes.push(home);
  const env = {
    PATH: process.env.PATH,
    LANG: "C.UTF-8",
    DISPLAY: `:${display}`,
    HOME: home,
    XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"),
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_RUNTIME_DIR: join(home, "runtime"),
    DBUS_SESSION_BUS_ADDRESS: busAddress,
    NO_AT_BRIDGE: "1",
    GTK_A11Y: "none",
  };
  mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: "ignore" });
  children.push(driver);
  const base = `http://127.0.0.1:${port}`;
  await until("the driver", async () => (await fetch(`${base}/status`)).ok);
  const wire = async (method, path, body) => {
    const response = await fetch(base + path, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const parsed = await response.json();
    if (!response.ok) throw new Error(`${label}: ${method} ${path}: ${response.status} ${JSON.stringify(parsed.value)}`);
    return parsed.value;
  };
  const wrapper = join(home, "shell.sh");
  writeFileSync(wrapper, `#!/bin/sh\nexec "${shell}" "$@"\n`);
  chmodSync(wrapper, 0o755);
  const { sessionId } = await wire("POST", "/session", {
    capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: wrapper, args: ["--automation", address] } } },
  });
  const session = (path) => `/session/${sessionId}${path}`;
  const window = {
    label,
    execute: (script, scriptArgs = []) => wire("POST", session("/execute/sync"), { script, args: scriptArgs }),
    executeAsync: (script, scriptArgs = []) => wire("POST", session("/execute/async"), { script, args: scriptArgs }),
    async find(xpath) {
      const element = await until(`${label}: ${xpath}`, () => wire("POST", session("/element"), { using: "xpath", value: xpath }));
      return Object.values(element)[0];
    },
    async press(xpath) {
      await wire("POST", session(`/element/${await window.find(xpath)}/click`), {});
    },
    async type(xpath, text) {
      await wire("POST", session(`/element/${await window.find(xpath)}/value`), { text });
    },
    async close() {
      await wire("DELETE", session("")).catch(() => undefined);
      driver.kill("SIGTERM");
    },
  };
  return window;
}

// Signs a new user in through the household stack's API; the returning link's address (the session
// in its fragment, as the window receives it) and the headers that act as that user.
async function signIn(stack, email) {
  const headers = { apikey: anonKey, "content-type": "application/json" };
  const asked = await fetch(`${stack.url}/auth/v1/otp?redirect_to=${encodeURIComponent("kinnest://app/")}`, {
    method: "POST",
    headers,
    body: JSON.stringify({ email, create_user: true }),
  });
  if (!asked.ok) throw new Error(`sign-in of ${email}: ${asked.status}`);
  const answer = await fetch(await stack.latestLink(email), { redirect: "manual" });
  const address = answer.headers.get("location") ?? "";
  if (!address.startsWith("kinnest://app/#access_token=")) throw new Error(`the sign-in link answered ${answer.status}`);
  const token = new URLSearchParams(address.slice(address.indexOf("#") + 1)).get("access_token");
  const userId = JSON.parse(Buffer.from(token.split(".")[1], "base64url").toString()).sub;
  return { address, userId, headers: { ...headers, authorization: `Bearer ${token}` } };
}

async function rest(stack, path, headers, body, prefer) {
  const response = await fetch(`${stack.url}${path}`, {
    method: "POST",
    headers: prefer ? { ...headers, prefer } : headers,
    body: JSON.stringify(body),
  });
  if (response.status >= 300) throw new Error(`${path}: ${response.status} ${await response.text()}`);
  return response.status === 204 ? null : response.json().catch(() => null);
}

// A household whose stored document is the family document, its creator A and a second parent B.
async function household(stack, doc, preset) {
  const stamp = Date.now().toString(36);
  const a = await signIn(stack, `bench-shell-a-${preset}-${stamp}@bench.example`);
  const [home] = await rest(stack, "/rest/v1/households?select=*", a.headers, { name: "The Bench family" }, "return=representation");
  await rest(stack, "/rest/v1/household_members", a.headers, { household_id: home.id, user_id: a.userId, role: "parent" });
  await rest(stack, "/rest/v1/rpc/store_household_state", a.headers, { hid: home.id, next_state: doc, expected: null });
  const b = await signIn(stack, `bench-shell-b-${preset}-${stamp}@bench.example`);
  await rest(stack, "/rest/v1/rpc/household_by_invite_code", b.headers, { code: home.invite_code });
  await rest(stack, "/rest/v1/household_members", b.headers, { household_id: home.id, user_id: b.userId, role: "parent" });
  return { a, b, hid: home.id };
}

const membersDrawn = `return document.querySelectorAll("main [data-section=family] li p").length;`;

async function openMembers(window, atLeast) {
  await window.press("//*[@data-frame='sidebar']//button[@data-section='family']");
  // The household's document is in: its members are drawn.
  await until(`${window.label}: the family's members`, async () => (await window.execute(membersDrawn)) >= atLeast, 60_000);
}

async function measure(stack, busAddress, preset) {
  const doc = generateFamily({ preset, seed: 1 });
  const { a: userA, b: userB, hid } = await household(stack, doc, preset);
  const members = Math.min(doc.members?.length ?? 1, 3);
  const a = await openWindow("A", userA.address, busAddress);
  const b = await openWindow("B", userB.address, busAddress);
  try {
    await openMembers(a, members);
    await openMembers(b, members);
    // B notes when each new name is first drawn: the frame after it appears in the page.
    await b.execute(`(${noteDrawnNames})();`);
    // Both windows count their pushes from here, with when each was sent and answered.
    const countPushes = `
      performance.setResourceTimingBufferSize(100000);
      window.__pushesFrom = performance.now();`;
    await a.execute(countPushes);
    await b.execute(countPushes);
    if (pushPieces) await a.execute(`(${instrumentPushes})();`);
    // Let the start settle (a first merge's push).
    await sleep(3000);
    await a.execute(`window.__pushesFrom = performance.now();`);
    await b.execute(`window.__pushesFrom = performance.now();`);
    const samples = [];
    const clicks = [];
    let lost = 0;
    for (let i = 1; i <= changes; i++) {
      const name = `Bench ${i}`;
      await a.press("//main//button[contains(., 'Add') and contains(., 'member')]");
      await a.type("//*[@role='dialog']//input[@type='text' or not(@type)][1]", name);
      const clicked = await a.execute(`
        const save = [...document.querySelectorAll("[role=dialog] button")].find((b) => b.textContent.trim() === "Save");
        const at = Date.now();
        save.click();
        return at;`);
      clicks.push(clicked);
      const drawn = await until(name, async () => {
        const at = await b.execute(`return (window.__drawn ?? {})[arguments[0]] ?? -1;`, [name]);
        return at > 0 ? at : undefined;
      }, 10_000, 10).catch(() => null);
      if (drawn === null) lost++;
      else samples.push(drawn - clicked);
      // The next change after the pause, so that each is pushed on its own.
      await sleep(800);
    }
    await sleep(3000);
    const pushesOf = `
      return performance.getEntriesByType("resource")
        .filter((e) => e.startTime >= window.__pushesFrom && /store_household_state|household_state/.test(e.name) && e.initiatorType === "fetch")
        .map((e) => ({ sent: performance.timeOrigin + e.startTime, answered: performance.timeOrigin + e.responseEnd }));`;
    const pushedA = await a.execute(pushesOf);
    const pushedB = await b.execute(pushesOf);
    // A window's pushes also include its pulls (GET): a pull's entry has no request of its own here,
    // so only entries that follow a click within the pause and its push are taken for A's phases.
    const phases = clicks
      .map((at) => pushedA.find((p) => p.sent >= at))
      .map((push, i) => (push ? { toSend: push.sent - clicks[i], store: push.answered - push.sent } : null))
      .filter(Boolean);
    const missing = await b.execute(`return (${countMissingNames})(arguments[0]);`, [changes]);
    if (pushPieces) {
      const pieces = summarizePushes(await a.execute(`return window.__push.pushes;`));
      const compared = await a.executeAsync(`const done = arguments[arguments.length - 1]; (${compareBodies})(arguments[0]).then(done);`, [
        { url: stack.url, apikey: anonKey, authorization: userA.headers.authorization, hid, rounds: 8 },
      ]);
      console.error(`push pieces ${preset}, medians ms: ${JSON.stringify(pieces)}; apart: ${JSON.stringify(compared)}`);
    }
    const sorted = [...samples].sort((x, y) => x - y);
    return {
      preset,
      bytes: JSON.stringify(doc).length,
      p50: percentile(sorted, 50),
      p99: percentile(sorted, 99),
      pushesPerChange: (pushedA.length + pushedB.length) / changes,
      lost,
      missing,
      samples,
      toSend: median(phases.map((p) => p.toSend)),
      store: median(phases.map((p) => p.store)),
    };
  } finally {
    await a.close();
    await b.close();
  }
}

let stack;
try {
  await until("the X server", async () => existsSync(`/tmp/.X11-unix/X${display}`));
  const busAddress = await new Promise((ok) => bus.stdout.once("data", (d) => ok(d.toString().trim())));
  const cache = readFileSync(join(build, "CMakeCache.txt"), "utf8");
  const backendUrl = /^KINNEST_BACKEND_URL:\w+=(.*)$/m.exec(cache)?.[1] ?? "http://127.0.0.1:54321";
  // The build's port is inside the machine's range of ephemeral ports: a closed connection of any
  // program that had it holds it for up to a minute, so the stack is tried again for that long.
  for (let tries = 0; !stack; tries++) {
    try {
      stack = await startStack(join(build, "server/kinnest-household-server"), Number(new URL(backendUrl).port));
    } catch (error) {
      if (tries >= 12) throw error;
      await sleep(5000);
    }
  }
  console.log(`shell: ${shell}`);
  console.log("| document | JSON bytes | delivery p50 ms | delivery p99 ms | pushes per change | not drawn in 10 s | missing at the end |");
  console.log("|---|---|---|---|---|---|---|");
  const results = [];
  for (const preset of docs) {
    const r = await measure(stack, busAddress, preset);
    results.push(r);
    console.log(`| ${r.preset} | ${r.bytes} | ${r.p50} | ${r.p99} | ${r.pushesPerChange.toFixed(2)} | ${r.lost} | ${r.missing} |`);
    console.error(`samples ${preset}: ${r.samples.join(", ")}`);
    console.error(`phases ${preset}, medians ms: click to A's push sent ${r.toSend?.toFixed(0)}, push sent to stored ${r.store?.toFixed(0)}`);
  }
  console.log(JSON.stringify(results.map(({ samples, ...r }) => r)));
} finally {
  await stack?.stop();
  for (const child of children.reverse()) child.kill("SIGTERM");
  await sleep(500);
  for (const home of homes) rmSync(home, { recursive: true, force: true, maxRetries: 10 });
}
