import { describe, expect, it } from "vitest";
import { newId } from "./ids";

describe("newId", () => {
  it("is lowercase base 36: random part then the last four clock digits", () => {
    const now = Date.UTC(2026, 2, 5, 12, 0, 0);
    const id = newId(now);
    expect(id).toMatch(/^[0-9a-z]{1,8}[0-9a-z]{4}$/);
    expect(id.endsWith(now.toString(36).slice(-4))).toBe(true);
    // The random part is eight long except for the rare short expansion.
    const lengths = Array.from({ length: 200 }, () => newId().length);
    expect(lengths.filter((n) => n === 12).length).toBeGreaterThan(190);
  });

  it("makes 10,000 ids without a duplicate", () => {
    const ids = new Set(Array.from({ length: 10_000 }, () => newId()));
    expect(ids.size).toBe(10_000);
  });

  it("differs in the random part within one millisecond", () => {
    const now = 1_772_000_000_000;
    const ids = Array.from({ length: 12 }, () => newId(now));
    expect(new Set(ids.map((id) => id.slice(0, -4))).size).toBe(12);
  });
});
