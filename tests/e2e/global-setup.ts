import { execFileSync } from "node:child_process";
import { resolve } from "node:path";
import type { TestProject } from "vitest/node";

const repo = resolve(import.meta.dirname, "../..");

// Builds the page once for every end-to-end file, pointed at the test backend.
export default async function setup(project: TestProject) {
  const port = process.env.KINNEST_TEST_BACKEND_PORT ?? "54321";
  const backendUrl = `http://127.0.0.1:${port}`;
  // One build per port, so that several test runs on one machine keep out of each other's way.
  const webDir = resolve(repo, `build/e2e-web-${port}`);
  execFileSync("npx", ["vite", "build", "--logLevel", "warn"], {
    cwd: repo,
    stdio: "inherit",
    env: { ...process.env, KINNEST_WEB_OUT: webDir, KINNEST_BACKEND_URL: backendUrl },
  });
  project.provide("webDir", webDir);
  project.provide("backendUrl", backendUrl);
}

declare module "vitest" {
  export interface ProvidedContext {
    webDir: string;
    backendUrl: string;
  }
}
