// The household database as scripts/run starts it: durable settings, and a start right after a
// crash that waits for PostgreSQL's recovery instead of failing.
import { execFile } from "node:child_process";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { promisify } from "node:util";
import { afterEach, describe, expect, it } from "vitest";
import { freePort } from "../e2e/stack";

const run = promisify(execFile);
const stackScript = resolve(import.meta.dirname, "../../scripts/lib/household-stack.sh");
const env = { ...process.env, KINNEST_DB_THROWAWAY: "" };
let dir = "";

async function stack(...args: string[]) {
  return run("bash", [stackScript, ...args], { env });
}

async function setting(port: number, name: string): Promise<string> {
  const { stdout } = await stack("conninfo", dir, String(port));
  const conninfo = stdout.trim();
  const user = /user=(\S+)/.exec(conninfo)![1];
  const asOwner = process.getuid?.() === 0 ? ["runuser", "-u", user, "--"] : [];
  const psql = [...asOwner, "/usr/bin/psql", "-X", "-tA", "-d", conninfo, "-c", `show ${name}`];
  const { stdout: value } = await run(psql[0], psql.slice(1));
  return value.trim();
}

afterEach(async () => {
  if (!dir) return;
  await stack("db-stop", dir).catch(() => undefined);
  await rm(dir, { recursive: true, force: true });
  dir = "";
});

describe("the family's household database", () => {
  it("runs with fsync and full-page writes on", async () => {
    dir = await mkdtemp(join(tmpdir(), "kinnest-cluster-"));
    const port = await freePort();
    await stack("db-start", dir, String(port));
    expect(await setting(port, "fsync")).toBe("on");
    expect(await setting(port, "full_page_writes")).toBe("on");
  });

  it("starts again right after a crash, once its recovery is done", async () => {
    dir = await mkdtemp(join(tmpdir(), "kinnest-cluster-"));
    const port = await freePort();
    await stack("db-start", dir, String(port));
    const pid = Number((await readFile(join(dir, "data/postmaster.pid"), "utf8")).split("\n")[0]);
    process.kill(pid, "SIGKILL");
    await stack("db-start", dir, String(port));
    expect(await setting(port, "fsync")).toBe("on");
    await expect(stack("is-running", dir)).resolves.toBeDefined();
  });
});
