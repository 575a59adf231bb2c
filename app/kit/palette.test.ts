import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { palette } from "./palette";

// The colours by scale and step, as the design gives them.
const expected: Record<string, Record<number, string>> = {
  brand: {
    50: "#eef2ff", 100: "#e0e7ff", 200: "#c7d2fe", 300: "#a5b4fc",
    400: "#818cf8", 500: "#6366f1", 600: "#4f46e5", 700: "#4338ca",
  },
  indigo: { 50: "#eef2ff", 100: "#e0e7ff", 500: "#6366f1", 700: "#4338ca" },
  slate: {
    50: "#f8fafc", 100: "#f1f5f9", 200: "#e2e8f0", 300: "#cbd5e1", 400: "#94a3b8",
    500: "#64748b", 600: "#475569", 700: "#334155", 800: "#1e293b", 900: "#0f172a",
  },
  rose: { 50: "#fff1f2", 100: "#ffe4e6", 400: "#fb7185", 500: "#f43f5e", 600: "#e11d48", 700: "#be123c" },
  emerald: {
    50: "#ecfdf5", 100: "#d1fae5", 200: "#a7f3d0", 500: "#10b981",
    600: "#059669", 700: "#047857", 900: "#064e3b",
  },
  amber: {
    50: "#fffbeb", 100: "#fef3c7", 200: "#fde68a", 500: "#f59e0b",
    600: "#d97706", 700: "#b45309", 900: "#78350f",
  },
  orange: { 600: "#ea580c" },
};

const styles = readFileSync(resolve(import.meta.dirname, "../../web/styles.css"), "utf8");

function themeValue(scale: string, step: string): string | undefined {
  const match = new RegExp(`--color-${scale}-${step}:\\s*(#[0-9a-f]{6})\\s*;`).exec(styles);
  return match?.[1];
}

describe("palette", () => {
  it("holds the design's values", () => {
    expect(palette).toEqual(expected);
  });

  it("is what the Tailwind theme draws with", () => {
    for (const [scale, steps] of Object.entries(expected)) {
      for (const [step, hex] of Object.entries(steps)) {
        expect(themeValue(scale, step), `${scale} ${step}`).toBe(hex);
      }
    }
  });
});
