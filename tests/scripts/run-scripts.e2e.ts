// What scripts/run sets up besides the build: the build's desktop entry as the handler of kinnest:
// links, and a household server that stays up for the household's other devices after the window
// (here: the script that started it) is gone, until scripts/stop-server.
import { execFile } from "node:child_process";
import { chmod, mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { promisify } from "node:util";
import { afterEach, describe, expect, it } from "vitest";
import { freePort, serverBinary } from "../e2e/stack";

const run = promisify(execFile);
const repo = resolve(import.meta.dirname, "../..");
let home = "";

async function freshHome(): Promise<NodeJS.ProcessEnv> {
  home = await mkdtemp(join(tmpdir(), "kinnest-run-"));
  // As root the cluster belongs to postgres, which must be able to pass through the folders.
  await chmod(home, 0o755);
  return {
    PATH: process.env.PATH,
    HOME: home,
    XDG_DATA_HOME: join(home, "share"),
    XDG_CONFIG_HOME: join(home, "config"),
  };
}

afterEach(async () => {
  if (!home) return;
  await run("bash", [join(repo, "scripts/lib/household-service.sh"), "stop"], {
    env: { PATH: process.env.PATH, HOME: home, XDG_DATA_HOME: join(home, "share") },
  }).catch(() => undefined);
  await rm(home, { recursive: true, force: true });
  home = "";
});

const healthy = (port: number) =>
  fetch(`http://127.0.0.1:${port}/_health`).then(
    (answer) => answer.ok,
    () => false,
  );

describe("scripts/run's desktop entry", () => {
  it("makes the build the handler of kinnest: links, and goes again", async () => {
    const env = await freshHome();
    const binary = join(home, "a build dir", "kinnest");
    await run("bash", [join(repo, "scripts/lib/desktop-entry.sh"), "install", binary], { env });
    const { stdout } = await run("xdg-mime", ["query", "default", "x-scheme-handler/kinnest"], { env });
    expect(stdout.trim()).toBe("kinnest-build.desktop");
    const entry = await readFile(join(home, "share/applications/kinnest-build.desktop"), "utf8");
    expect(entry).toContain(`Exec="${binary}" %u`);
    expect(entry).toContain("MimeType=x-scheme-handler/kinnest;");
    await run("desktop-file-validate", [join(home, "share/applications/kinnest-build.desktop")]);
    await run("bash", [join(repo, "scripts/lib/desktop-entry.sh"), "remove"], { env });
    const after = await run("xdg-mime", ["query", "default", "x-scheme-handler/kinnest"], { env });
    // The build no longer handles the links (an installed package's entry may, machine-wide).
    expect(after.stdout.trim()).not.toBe("kinnest-build.desktop");
  });
});

describe("scripts/run's household server", () => {
  it("keeps answering after the script that started it has ended, until stopped", async () => {
    const env = await freshHome();
    const port = await freePort();
    const dbPort = await freePort();
    const data = join(home, "share/kinnest");
    await run("bash", [join(repo, "scripts/lib/household-secret.sh"), "ensure", data, serverBinary()], { env });
    const started = await run(
      "bash",
      [join(repo, "scripts/lib/household-service.sh"), "start", serverBinary(), String(port), String(dbPort)],
      { env },
    );
    expect(started.stdout).toContain("scripts/stop-server");
    // The script has ended; the server it started runs on in a session of its own.
    expect(await healthy(port)).toBe(true);
    const pid = (await readFile(join(data, "household-server.pid"), "utf8")).trim();
    const { stdout: session } = await run("ps", ["-o", "sid=", "-p", pid]);
    expect(session.trim()).toBe(pid);
    await run("bash", [join(repo, "scripts/lib/household-service.sh"), "status"], { env });

    // A second start finds it answering and leaves it be.
    const again = await run(
      "bash",
      [join(repo, "scripts/lib/household-service.sh"), "start", serverBinary(), String(port), String(dbPort)],
      { env },
    );
    expect(again.stdout).toContain("already listening");

    const stopped = await run("bash", [join(repo, "scripts/stop-server")], { env });
    expect(stopped.stdout).toContain("Stopped the household server.");
    expect(await healthy(port)).toBe(false);
    await expect(
      run("bash", [join(repo, "scripts/lib/household-service.sh"), "status"], { env }),
    ).rejects.toThrow();
  });
});
