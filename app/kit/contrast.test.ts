import { describe, expect, it } from "vitest";
import { memberColors } from "../state/palettes";
import { badgeShade, contrastRatio, darkInk, initialsInk, largeTextContrast, lightInk, relativeLuminance, textContrast } from "./contrast";
import { palette } from "./palette";
import { focusRingColor, pageBackground, textTones } from "./tones";

describe("contrast", () => {
  it.each<[string, string, number]>([
    ["#ffffff", "#000000", 21],
    ["#000000", "#ffffff", 21],
    ["#777777", "#777777", 1],
    ["#94a3b8", "#ffffff", 2.56], // slate 400 on white: too light for text
    ["#64748b", "#ffffff", 4.76],
    ["#ffffff", "#6366f1", 4.47],
  ])("%s on %s is %d:1", (a, b, ratio) => {
    expect(contrastRatio(a, b)).toBeCloseTo(ratio, 2);
  });

  it.each(["", "#fff", "red", "#gggggg"])("reads %j as no colour", (text) => {
    expect(relativeLuminance(text)).toBeNull();
    expect(contrastRatio(text, "#ffffff")).toBe(1);
  });
});

describe("member initials", () => {
  it.each(memberColors.map((color) => [color]))("reach 4.5:1 on the avatar of %s", (color) => {
    const shade = badgeShade(color);
    expect(contrastRatio(initialsInk(shade), shade)).toBeGreaterThanOrEqual(textContrast);
  });

  it.each<[string, string, string]>([
    ["#4338ca", "#4338ca", lightInk], // dark enough for white
    ["#f59e0b", "#f59e0b", darkInk], // amber takes the dark ink
    ["#84cc16", "#84cc16", darkInk],
    ["#ef4444", "#ef4444", darkInk],
    ["#6366f1", "#6164ec", lightInk], // neither ink reaches 4.5:1 on indigo: a shade darker, white
  ])("on %s are drawn on %s in %s", (color, shade, ink) => {
    expect(badgeShade(color)).toBe(shade);
    expect(initialsInk(badgeShade(color))).toBe(ink);
  });

  it("keeps every shade close to the member's colour", () => {
    for (const color of memberColors) {
      expect(contrastRatio(badgeShade(color), color)).toBeLessThan(1.15);
    }
  });
});

describe("the kit's colours on their surfaces", () => {
  const surfaces: Record<string, string> = {
    white: "#ffffff",
    "slate 50": palette.slate[50],
    page: pageBackground,
  };

  it.each(Object.entries(textTones).flatMap(([tone, { color, on }]) => on.map((surface) => [tone, color, surface])))(
    "%s text (%s) reaches 4.5:1 on %s",
    (_tone, color, surface) => {
      expect(contrastRatio(color, surfaces[surface])).toBeGreaterThanOrEqual(textContrast);
    },
  );

  it.each(Object.entries(surfaces))("the focus ring reaches 3:1 on %s", (_name, surface) => {
    expect(contrastRatio(focusRingColor, surface)).toBeGreaterThanOrEqual(largeTextContrast);
  });
});
