// What the benchmarks that drive the page in chromium share: the family documents' generator and a
// plain server for a built page.
import { existsSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { dirname, extname, join } from "node:path";
import { pathToFileURL } from "node:url";

/** The folder of the family documents' generator: KINNEST_FAMILY_DOCS, or shared/bench/family-docs beside `repo`. */
export function familyDocsDir(repo) {
  if (process.env.KINNEST_FAMILY_DOCS) return process.env.KINNEST_FAMILY_DOCS;
  for (let dir = repo; dir !== dirname(dir); dir = dirname(dir)) {
    const candidate = join(dir, "shared/bench/family-docs");
    if (existsSync(join(candidate, "generate.mjs"))) return candidate;
  }
  throw new Error("family document generator not found: set KINNEST_FAMILY_DOCS");
}

/** The generator's `generateFamily({ preset, seed })`. */
export async function loadFamilyGenerator(repo) {
  const { generateFamily } = await import(pathToFileURL(join(familyDocsDir(repo), "generate.mjs")).href);
  return generateFamily;
}

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".json": "application/json", ".svg": "image/svg+xml" };

/** Serves the built page in `dir` on a free local port: `{ url, close }`. */
export function servePage(dir) {
  const server = createServer((req, res) => {
    const path = join(dir, new URL(req.url, "http://x").pathname.replace(/^\/$/, "/index.html"));
    try {
      const body = readFileSync(path);
      res.writeHead(200, { "content-type": types[extname(path)] ?? "application/octet-stream" });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  return new Promise((ok) => server.listen(0, "127.0.0.1", () => ok({ url: `http://127.0.0.1:${server.address().port}`, close: () => server.close() })));
}

/** Signs a fresh page in by e-mail code as `email` and creates a household named `name` (waits for its frame). */
export async function signInWithNewHousehold(page, stack, email, name) {
  await page.getByPlaceholder("you@example.com").fill(email);
  await page.getByRole("button", { name: "Send sign-in link" }).click();
  await page.getByText("Check your inbox").waitFor();
  await page.getByLabel("6-digit code").fill(await stack.latestCode(email));
  await page.getByRole("button", { name: "Verify" }).click();
  await page.getByRole("tab", { name: "Create household" }).click();
  await page.getByPlaceholder('e.g. "The Tavrenne family"').fill(name);
  await page.getByRole("button", { name: "Create household" }).click();
  await page.waitForSelector("main [data-section]", { timeout: 60_000 });
}
