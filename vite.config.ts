import { resolve } from "node:path";
import tailwindcss from "@tailwindcss/vite";
import { defineConfig } from "vitest/config";
import { dropUnusedClientParts } from "./tools/page/dropUnusedClientParts.ts";

// Backend settings are fixed at build time; CMake hands them over as environment variables.
const backendUrl = process.env.KINNEST_BACKEND_URL ?? "http://127.0.0.1:54321";
const backendAnonKey =
  process.env.KINNEST_BACKEND_ANON_KEY ??
  "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJzdXBhYmFzZS1kZW1vIiwicm9sZSI6ImFub24iLCJleHAiOjE5ODM4MTI5OTZ9.CRXP1A7WOeoJeXxjNni43kdQwgnWNReilDMblYTn_I0";

export default defineConfig({
  root: resolve(import.meta.dirname, "web"),
  base: "./",
  plugins: [tailwindcss(), dropUnusedClientParts()],
  define: {
    __KINNEST_BACKEND_URL__: JSON.stringify(backendUrl),
    __KINNEST_BACKEND_ANON_KEY__: JSON.stringify(backendAnonKey),
  },
  oxc: { jsx: { runtime: "automatic", importSource: "preact" } },
  build: {
    outDir: resolve(import.meta.dirname, process.env.KINNEST_WEB_OUT ?? "dist"),
    emptyOutDir: true,
    // One script and one style sheet: nothing is split off or inlined.
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: false,
    rolldownOptions: {
      output: {
        codeSplitting: false,
        entryFileNames: "assets/index-[hash].js",
        // Characters outside ASCII are written as escapes. A script holding even one character beyond
        // Latin-1 (a dash, an emoji) is decoded into a 16-bit string, which the page keeps for its whole
        // life: twice the memory of the same script as 8-bit text.
        charset: "ascii",
        assetFileNames: "assets/index-[hash][extname]",
      },
    },
  },
  server: { host: "127.0.0.1", port: 5173, strictPort: true },
  test: {
    root: import.meta.dirname,
    include: ["app/**/*.test.{ts,tsx}", "supabase/functions/**/*.test.ts", "tools/**/*.test.ts"],
    environment: "happy-dom",
  },
});
