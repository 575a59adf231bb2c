// The page's own output settings (vite.config.ts), applied to a small page. The page's plugins stay out:
// they need the page's own modules.
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { runInNewContext } from "node:vm";
import { build } from "vite";
import { afterAll, describe, expect, it } from "vitest";
import pageConfig from "../../vite.config.ts";

const texts = {
  dash: "Saved — 3 changes",
  bullet: "Mia • Leo",
  ellipsis: "Loading…",
  emoji: "🛒 Shopping 🧸",
  latin1: "Café à la carte",
};

describe("the page's build", () => {
  const root = mkdtempSync(join(tmpdir(), "kinnest-page-build-"));
  afterAll(() => rmSync(root, { recursive: true, force: true }));

  it("writes a script of ASCII characters only, with the same texts", { timeout: 30_000 }, async () => {
    writeFileSync(join(root, "index.html"), '<!doctype html><div id="root"></div><script type="module" src="./main.js"></script>\n');
    writeFileSync(
      join(root, "main.js"),
      [
        `const texts = ${JSON.stringify(texts)};`,
        // A template, a pattern and a member name, each with characters beyond Latin-1.
        "const count = document.querySelectorAll('#root').length;",
        "texts.template = `${count} item — ${texts.emoji}`;",
        "texts.matched = /^Saved — \\d+/.test(texts.dash);",
        'texts["ключ"] = "значение";',
        "globalThis.pageTexts = texts;",
        "",
      ].join("\n"),
    );
    const outDir = join(root, "out");
    await build({
      configFile: false,
      root,
      logLevel: "silent",
      build: { ...pageConfig.build, outDir, emptyOutDir: true },
    });
    const scripts = readdirSync(join(outDir, "assets")).filter((f) => f.endsWith(".js"));
    expect(scripts).toHaveLength(1);
    const script = readFileSync(join(outDir, "assets", scripts[0]), "utf8");

    expect([...script].filter((c) => c.charCodeAt(0) > 0x7f)).toEqual([]);
    const page: { pageTexts?: Record<string, unknown> } = {};
    runInNewContext(script, Object.assign(page, { document: { querySelectorAll: () => [1] } }));
    expect(page.pageTexts).toEqual({
      ...texts,
      template: `1 item — ${texts.emoji}`,
      matched: true,
      ключ: "значение",
    });
  });
});
