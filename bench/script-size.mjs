#!/usr/bin/env node
// The size of the page's one script: raw, and Brotli at quality 11 with the default window (as the
// shell's asset table compresses it), measured with Node's zlib.
//
//   node bench/script-size.mjs [page dir]      the built page, default build/web
//   node bench/script-size.mjs [page dir] --parts
//       also builds the page with the backend client's packages replaced by empty classes, into a
//       temporary directory, and reports the page and Preact alone and the client's share
//
// Prints a table and, last, a JSON line with one object per row.
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";

const repo = resolve(import.meta.dirname, "..");
const args = process.argv.slice(2);
const parts = args.includes("--parts");
const pageDir = resolve(repo, args.find((a) => !a.startsWith("--")) ?? "build/web");

/** The one script of a built page: raw bytes and Brotli bytes. */
function measure(dir) {
  const assets = join(dir, "assets");
  const scripts = readdirSync(assets).filter((name) => name.endsWith(".js"));
  if (scripts.length !== 1) throw new Error(`${assets} holds ${scripts.length} scripts, not one`);
  const plain = readFileSync(join(assets, scripts[0]));
  const brotli = brotliCompressSync(plain, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: plain.length },
  });
  return { raw: plain.length, brotli: brotli.length };
}

/** The page built with empty classes in place of the backend client's packages. */
async function measurePageAlone() {
  const { build, loadConfigFromFile } = await import("vite");
  const loaded = await loadConfigFromFile({ command: "build", mode: "production" }, join(repo, "vite.config.ts"));
  const config = loaded.config;
  // The step that trims the client's packages needs them in the build; here they are not.
  config.plugins = config.plugins.flat().filter((p) => p && p.name !== "kinnest:drop-unused-client-parts");
  const outDir = mkdtempSync(join(tmpdir(), "kinnest-page-alone-"));
  const stand = "\0kinnest-empty-backend-client";
  try {
    await build({
      ...config,
      configFile: false,
      logLevel: "error",
      build: { ...config.build, outDir },
      plugins: [
        {
          name: "empty-backend-client",
          enforce: "pre",
          resolveId: (id) => (id.startsWith("@supabase/") ? stand : null),
          load: (id) =>
            id === stand
              ? [
                  "export class GoTrueClient {} export class FunctionsClient {}",
                  "export class PostgrestClient {} export class RealtimeClient {}",
                  "export const isAuthError = () => false, isAuthApiError = () => false, isAuthRetryableFetchError = () => false;",
                ].join("\n")
              : null,
        },
        ...config.plugins,
      ],
    });
    return measure(outDir);
  } finally {
    rmSync(outDir, { recursive: true, force: true });
  }
}

const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;
const rows = [{ what: "script", ...measure(pageDir) }];
if (parts) {
  const alone = await measurePageAlone();
  rows.push({ what: "page and Preact alone", ...alone });
  rows.push({ what: "backend client's share", raw: rows[0].raw - alone.raw, brotli: rows[0].brotli - alone.brotli });
}
console.log(`${pageDir}, ${new Date().toISOString()}`);
console.log("| part | raw bytes | Brotli |\n|---|---|---|");
for (const r of rows) console.log(`| ${r.what} | ${r.raw.toLocaleString("en")} | ${kib(r.brotli)} |`);
console.log(JSON.stringify(rows));
