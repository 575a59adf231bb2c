import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";

// The desktop window paints without the GPU, where every blurred box shadow costs a blur over the
// whole repainted area: the shadow of the cards and tiles that fill every screen is drawn unblurred.

const sheet = readFileSync(resolve(import.meta.dirname, "../../web/styles.css"), "utf8");

/** The layers of a theme shadow: each as its lengths (x, y, blur, spread) and the rest. */
function shadowLayers(name: string): string[][] {
  const value = new RegExp(`--shadow-${name}:([^;]*);`).exec(sheet)?.[1];
  if (value === undefined) throw new Error(`no --shadow-${name} in web/styles.css`);
  return value
    .replace(/\/\*[\s\S]*?\*\//g, "")
    .split(/,(?![^(]*\))/)
    .map((layer) => layer.trim().split(/\s+(?![^(]*\))/));
}

describe("the cards' shadow", () => {
  it("is drawn without blur, in layers of no more than two pixels", () => {
    const layers = shadowLayers("soft");
    expect(layers.length).toBeGreaterThan(0);
    for (const [x, y, blur, spread, ...colour] of layers) {
      expect({ x, blur }).toEqual({ x: "0", blur: "0" });
      expect(Number.parseFloat(y)).toBeLessThanOrEqual(2);
      expect(Number.parseFloat(spread)).toBeLessThanOrEqual(1);
      expect(colour.join(" ")).toMatch(/^rgb\(16 24 40 \/ 0\.\d+\)$/);
    }
  });
});
