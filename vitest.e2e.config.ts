import { defineConfig } from "vitest/config";

// Integration and end-to-end tests: real servers, real browsers, one file at a time.
export default defineConfig({
  test: {
    root: import.meta.dirname,
    include: ["tests/**/*.e2e.ts"],
    environment: "node",
    globalSetup: ["tests/e2e/global-setup.ts"],
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 180_000,
  },
});
