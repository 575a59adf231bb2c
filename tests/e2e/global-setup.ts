import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import type { TestProject } from "vitest/node";
import { serverBinary, startHouseholdStack } from "./stack";

const repo = resolve(import.meta.dirname, "../..");

// Starts the household stack (PostgreSQL + household server) on the test backend port, then
// builds the page once for every end-to-end file, pointed at that backend.
export default async function setup(project: TestProject) {
  const port = process.env.KINNEST_TEST_BACKEND_PORT ?? "54321";
  if (!existsSync(serverBinary())) {
    throw new Error(
      `${serverBinary()} is missing: build it first (cmake --build build --target kinnest-household-server) or set KINNEST_SERVER_BINARY`,
    );
  }
  const stack = await startHouseholdStack({ port: Number(port) });
  const backendUrl = stack.url;
  // One build per port, so that several test runs on one machine keep out of each other's way.
  const webDir = resolve(repo, `build/e2e-web-${port}`);
  try {
    execFileSync("npx", ["vite", "build", "--logLevel", "warn"], {
      cwd: repo,
      stdio: "inherit",
      env: { ...process.env, KINNEST_WEB_OUT: webDir, KINNEST_BACKEND_URL: backendUrl },
    });
  } catch (error) {
    await stack.stop();
    throw error;
  }
  project.provide("webDir", webDir);
  project.provide("backendUrl", backendUrl);
  project.provide("anonKey", stack.anonKey);
  return async () => {
    await stack.stop();
  };
}

declare module "vitest" {
  export interface ProvidedContext {
    webDir: string;
    backendUrl: string;
    anonKey: string;
  }
}
