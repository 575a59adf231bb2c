import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { isFontInstalled, linkWebFontUnlessInstalled, webFontSheet, type MeasureText } from "./webFont";

/** A measure where the generic faces have fixed widths and each installed family its own. */
function system(installed: Record<string, number>): MeasureText {
  const generic: Record<string, number> = { monospace: 600, serif: 480 };
  return (font) => {
    const family = /"([^"]+)"/.exec(font)?.[1];
    const fallback = font.trim().split(/,\s*|\s+/).pop()!;
    return family && family in installed ? installed[family] : generic[fallback];
  };
}

describe("whether the system has the face", () => {
  it.each<[string, Record<string, number>, boolean]>([
    ["missing: every text falls back", {}, false],
    ["installed", { Inter: 530 }, true],
    ["installed, measuring like one generic face", { Inter: 600 }, true],
    ["another family installed", { Roboto: 520 }, false],
  ])("%s", (_name, installed, expected) => {
    expect(isFontInstalled("Inter", system(installed))).toBe(expected);
  });
});

describe("the web-font service's style sheet", () => {
  const links = () => [...document.head.querySelectorAll<HTMLLinkElement>('link[rel="stylesheet"]')];

  it("is linked when the system lacks Inter, once", () => {
    document.head.innerHTML = "";
    expect(linkWebFontUnlessInstalled(document, system({}))).toBe(true);
    expect(linkWebFontUnlessInstalled(document, system({}))).toBe(false);
    expect(links().map((link) => link.href)).toEqual([webFontSheet]);
  });

  it("is not linked when the system has Inter", () => {
    document.head.innerHTML = "";
    expect(linkWebFontUnlessInstalled(document, system({ Inter: 530 }))).toBe(false);
    expect(links()).toEqual([]);
  });

  it("is linked where nothing can measure text", () => {
    document.head.innerHTML = "";
    expect(linkWebFontUnlessInstalled(document, null)).toBe(true);
  });

  it("is not a link of the page itself, which would hold its first drawing until the service answers", () => {
    const page = readFileSync(resolve(import.meta.dirname, "../../web/index.html"), "utf8");
    expect(page).not.toMatch(/<link[^>]+href="https?:/);
    expect(page).not.toMatch(/@import/);
    const sheet = readFileSync(resolve(import.meta.dirname, "../../web/styles.css"), "utf8");
    expect(sheet).not.toMatch(/@import\s+(url\()?["']?https?:/);
  });
});
