import { describe, expect, it } from "vitest";
import { contrastRatio } from "../kit/contrast";
import { goalCategories } from "./goals";
import { tintedChipStyle } from "./chipLook";

describe("tintedChipStyle", () => {
  it.each(goalCategories.map((c) => [c.label, c.color]))("keeps the %s chip on its pale wash and readable", (_, color) => {
    const style = tintedChipStyle(color);
    expect(style.backgroundColor).toBe(color + "22");
    // The wash over white, worked out by hand for the check.
    const alpha = 0x22 / 255;
    const wash =
      "#" +
      [1, 3, 5]
        .map((at) => Math.round(parseInt(color.slice(at, at + 2), 16) * alpha + 255 * (1 - alpha)).toString(16).padStart(2, "0"))
        .join("");
    expect(contrastRatio(style.color, wash)).toBeGreaterThanOrEqual(4.5);
  });

  it("keeps a dark colour as it is", () => {
    expect(tintedChipStyle("#1e293b").color).toBe("#1e293b");
  });
});
