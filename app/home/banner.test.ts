// The greeting banner's texts sit on a gradient, where axe-core cannot judge contrast: they are held
// here against the gradient's lightest point.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { contrastRatio, largeTextContrast, textContrast } from "../kit/contrast";
import { palette } from "../kit/palette";

const source = readFileSync(resolve(import.meta.dirname, "HomeDashboard.tsx"), "utf8");

/** `top` laid over `bottom` at `alpha`, as #rrggbb. */
function over(top: string, alpha: number, bottom: string): string {
  const channel = (hex: string, at: number) => parseInt(hex.slice(at, at + 2), 16);
  return `#${[1, 3, 5]
    .map((at) => Math.round(channel(top, at) * alpha + channel(bottom, at) * (1 - alpha)).toString(16).padStart(2, "0"))
    .join("")}`;
}

describe("the greeting banner", () => {
  // The gradient runs from brand 600 to brand 700; brand 600 is its lightest point.
  const lightest = palette.brand[600];

  it("is drawn with the gradient these colours are checked on", () => {
    expect(source).toContain("bg-gradient-to-br from-brand-600 to-brand-700");
    expect(source).toContain("border-white/20! bg-white/10! text-white! hover:bg-white/15!");
  });

  it.each<[string, string, number]>([
    ['"Welcome back" and the summary (brand 100, 14 px)', palette.brand[100], textContrast],
    ["the heading (white, 24 px bold)", "#ffffff", largeTextContrast],
  ])("%s reach their contrast at the lightest point", (_text, color, needed) => {
    expect(contrastRatio(color, lightest)).toBeGreaterThanOrEqual(needed);
  });

  it.each([0.1, 0.15])("keeps the Family button's white text readable on a %d white wash there", (alpha) => {
    expect(contrastRatio("#ffffff", over("#ffffff", alpha, lightest))).toBeGreaterThanOrEqual(textContrast);
  });
});
