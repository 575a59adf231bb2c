import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import type { TestProject } from "vitest/node";
import { serverBinary, startHouseholdStack, TEST_PUBLISHABLE_KEY } from "./stack";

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
  // The browser page is built with a key of the hosted service's newer publishable form; Node
  // clients and the shell's test build keep the legacy anon key, so both stay covered.
  const stack = await startHouseholdStack({
    port: Number(port),
    serverArgs: ["--publishable-key", TEST_PUBLISHABLE_KEY],
  });
  const backendUrl = stack.url;
  // One build per port, so that several test runs on one machine keep out of each other's way.
  const webDir = resolve(repo, `build/e2e-web-${port}`);
  try {
    execFileSync("npx", ["vite", "build", "--logLevel", "warn"], {
      cwd: repo,
      stdio: "inherit",
      env: {
        ...process.env,
        // Vitest sets NODE_ENV=test, under which Vite compiles JSX for development (with source
        // paths and line numbers in every element): build the page as it ships.
        NODE_ENV: "production",
        KINNEST_WEB_OUT: webDir,
        KINNEST_BACKEND_URL: backendUrl,
        KINNEST_BACKEND_ANON_KEY: TEST_PUBLISHABLE_KEY,
      },
    });
  } catch (error) {
    await stack.stop();
    throw error;
  }
  project.provide("webDir", webDir);
  project.provide("backendUrl", backendUrl);
  project.provide("anonKey", stack.anonKey);
  project.provide("pageKey", TEST_PUBLISHABLE_KEY);
  return async () => {
    await stack.stop();
  };
}

declare module "vitest" {
  export interface ProvidedContext {
    webDir: string;
    backendUrl: string;
    anonKey: string;
    /** The project key the browser page was built with. */
    pageKey: string;
  }
}
