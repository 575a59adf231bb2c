// Benchmarks that need the built page in chromium, signed in through the test household stack:
//
//   KINNEST_TEST_BACKEND_PORT=<port> npx vitest run --config bench/browser.config.ts
//
// They print their figures and assert nothing about time.
import { resolve } from "node:path";
import { defineConfig } from "vitest/config";

const repo = resolve(import.meta.dirname, "..");

export default defineConfig({
  test: {
    root: repo,
    include: ["bench/*.browser.ts"],
    environment: "node",
    globalSetup: [resolve(repo, "tests/e2e/global-setup.ts")],
    fileParallelism: false,
    testTimeout: 600_000,
    hookTimeout: 180_000,
  },
});
