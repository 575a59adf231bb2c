// The two Debian packages as a family installs them: built by CPack from the test build, checked by
// Debian's validators, installed on this machine, the installed app started and drawn, the kinnest:
// link handler registered, and everything gone again after purging. Installing needs root (CI runs
// as root); elsewhere the test says that it was skipped and why.
import { execFileSync, spawn } from "node:child_process";
import { existsSync, readdirSync, statSync } from "node:fs";
import { join, resolve } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { DEV_ANON_KEY, freePort } from "../e2e/stack";
import { Desktop, outputDir, sleep, waitFor } from "../shell/harness";

const repo = resolve(import.meta.dirname, "../..");
const buildDir = resolve(repo, process.env.KINNEST_BUILD_DIR ?? "build");
const root = process.getuid?.() === 0;
const packages = ["kinnest", "kinnest-household-server"];

function sh(command: string, args: string[], options: { cwd?: string; env?: NodeJS.ProcessEnv } = {}) {
  return execFileSync(command, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"], ...options });
}

function debs(): string[] {
  return readdirSync(buildDir)
    .filter((name) => /^kinnest(-household-server)?_.*\.deb$/.test(name))
    .map((name) => join(buildDir, name));
}

function installedFiles(name: string): string[] {
  return sh("dpkg-query", ["-L", name])
    .split("\n")
    .filter((path) => path !== "" && !statSync(path, { throwIfNoEntry: false })?.isDirectory());
}

if (!root) {
  console.warn("packages.e2e.ts: skipped: installing the packages on this machine needs root");
}

describe.skipIf(!root)("the Debian packages", () => {
  const desktop = new Desktop();
  let files: string[] = [];
  afterAll(async () => {
    await desktop.stop();
    for (const name of packages) {
      try {
        sh("dpkg", ["--purge", name]);
      } catch {
        // not installed
      }
    }
  });

  it("are built and pass lintian, the desktop entry and AppStream validators", () => {
    for (const old of debs()) execFileSync("rm", ["-f", old]);
    sh("cpack", ["-G", "DEB"], { cwd: buildDir });
    const built = debs();
    expect(built.map((path) => path.split("/").pop()!.split("_")[0]).sort()).toEqual(packages);
    const report = (() => {
      try {
        return sh("lintian", ["--tag-display-limit", "0", ...built]);
      } catch (error) {
        return String((error as { stdout?: string }).stdout ?? error);
      }
    })();
    expect(report.split("\n").filter((line) => line.startsWith("E:"))).toEqual([]);
    for (const deb of built) {
      const depends = sh("dpkg-deb", ["-f", deb, "Depends"]);
      // Worked out from the programs' shared libraries.
      expect(depends).toMatch(/libc6 \(>= /);
      expect(depends).toContain("libsoup-3.0-0");
    }
  });

  it("install; the app is the handler of kinnest: links and draws its window", async () => {
    sh("dpkg", ["-i", ...debs()]);
    files = packages.flatMap(installedFiles);
    sh("desktop-file-validate", ["/usr/share/applications/org.kinnest.Kinnest.desktop"]);
    sh("appstreamcli", ["validate", "--no-net", "/usr/share/metainfo/org.kinnest.Kinnest.metainfo.xml"]);
    for (const size of [16, 24, 32, 48, 64, 128, 256, 512]) {
      expect(existsSync(`/usr/share/icons/hicolor/${size}x${size}/apps/org.kinnest.Kinnest.png`)).toBe(true);
    }
    expect(existsSync("/usr/share/icons/hicolor/scalable/apps/org.kinnest.Kinnest.svg")).toBe(true);

    await desktop.start();
    const handler = sh("xdg-mime", ["query", "default", "x-scheme-handler/kinnest"], { env: desktop.env });
    expect(handler.trim()).toBe("org.kinnest.Kinnest.desktop");

    const app = spawn("/usr/bin/kinnest", [], { env: desktop.env, stdio: "ignore" });
    try {
      await waitFor("the installed app's window", () => {
        try {
          return desktop.windowId() || undefined;
        } catch {
          return undefined;
        }
      });
      // Drawn: the window shows more than one colour once the page is in.
      const shot = join(outputDir, "installed-app.png");
      await waitFor("the page drawn in the installed app", () => {
        execFileSync("import", ["-window", desktop.windowId(), shot], { env: desktop.env });
        const colours = Number(sh("identify", ["-format", "%k", shot]));
        return colours > 50 || undefined;
      });
    } finally {
      app.kill("SIGTERM");
      await sleep(200);
    }
  });

  it("made the server's own secret, readable by its service user only", () => {
    const secret = statSync("/var/lib/kinnest-household-server/jwt-secret");
    expect(secret.mode & 0o777).toBe(0o600);
    const owner = sh("stat", ["-c", "%U", "/var/lib/kinnest-household-server/jwt-secret"]).trim();
    expect(owner).toBe("kinnest-household");
    expect(sh("/usr/bin/kinnest-household-server", ["--help"])).toContain("--listen");
  });

  it("run the server as the service does: its own durable database, then the server", async () => {
    const port = await freePort();
    const dbPort = await freePort();
    const service = spawn(
      "runuser",
      ["-u", "kinnest-household", "--", "/usr/share/kinnest-household-server/start"],
      {
        env: {
          PATH: process.env.PATH,
          KINNEST_SERVER_LISTEN: `127.0.0.1:${port}`,
          KINNEST_HOUSEHOLD_DB_PORT: String(dbPort),
        },
        stdio: "ignore",
      },
    );
    try {
      const health = await waitFor(
        "the installed server's health",
        async () => {
          const answer = await fetch(`http://127.0.0.1:${port}/_health`).catch(() => null);
          return answer?.ok ? answer : undefined;
        },
        60_000,
      );
      expect(health.status).toBe(200);
      // The project key the family's builds take is the one signed with the server's own secret.
      const key = sh("cat", ["/var/lib/kinnest-household-server/anon-key"]).trim();
      const read = (apikey: string) =>
        fetch(`http://127.0.0.1:${port}/rest/v1/households?select=id`, { headers: { apikey } });
      // Its own key reaches the database as the anon role (which may not read households); the
      // public development key means nothing to an installed server.
      expect(((await (await read(key)).json()) as { message: string }).message).toBe(
        "permission denied for table households",
      );
      const forged = await read(DEV_ANON_KEY);
      expect(forged.status).toBe(401);
      expect(((await forged.json()) as { message: string }).message).not.toContain("permission denied");
      const fsync = sh("runuser", [
        "-u", "kinnest-household", "--", "psql", "-X", "-tA",
        "-h", "/var/lib/kinnest-household-server/postgres/socket", "-p", String(dbPort), "-d", "kinnest",
        "-c", "show fsync",
      ]);
      expect(fsync.trim()).toBe("on");
    } finally {
      service.kill("SIGTERM");
      await new Promise((done) => service.once("exit", done));
      sh("runuser", ["-u", "kinnest-household", "--", "/usr/share/kinnest-household-server/stop"]);
    }
  });

  it("leave nothing behind when purged but the families' database, which they name", () => {
    expect(files.length).toBeGreaterThan(10);
    const said = packages.map((name) => sh("dpkg", ["--purge", name])).join("\n");
    expect(files.filter((path) => existsSync(path))).toEqual([]);
    expect(said).toContain("the household database stays in /var/lib/kinnest-household-server/postgres");
    expect(readdirSync("/var/lib/kinnest-household-server")).toEqual(["postgres"]);
    execFileSync("rm", ["-rf", "/var/lib/kinnest-household-server"]);
    expect(() => sh("getent", ["passwd", "kinnest-household"])).toThrow();
    const handler = (() => {
      try {
        return sh("xdg-mime", ["query", "default", "x-scheme-handler/kinnest"]).trim();
      } catch {
        return "";
      }
    })();
    expect(handler).toBe("");
  });
});
