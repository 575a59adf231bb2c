import { describe, expect, it, vi } from "vitest";
import { perBranch } from "./perBranch";

describe("perBranch", () => {
  it("computes once per branch object and further arguments", () => {
    const derive = vi.fn((list: readonly number[], min: number) => list.filter((n) => n >= min).length);
    const count = perBranch(derive);
    const a = [1, 5, 9];
    const b = [...a];
    const steps: Array<[readonly number[], number, number, number]> = [
      // branch, argument, answer, calls so far
      [a, 5, 2, 1],
      [a, 5, 2, 1], // the same branch and day: remembered
      [b, 5, 2, 2], // an equal but new branch (a change elsewhere in it): computed
      [a, 1, 3, 3], // another argument for the same branch: computed
      [a, 1, 3, 3],
      [a, 5, 2, 4], // one answer per branch is kept, the last
    ];
    for (const [branch, min, answer, calls] of steps) {
      expect(count(branch, min)).toBe(answer);
      expect(derive).toHaveBeenCalledTimes(calls);
    }
  });

  it("hands back the very result it computed, so a list is not built again", () => {
    const sorted = perBranch((list: readonly number[]) => [...list].sort((x, y) => x - y));
    const branch = [3, 1, 2];
    expect(sorted(branch)).toBe(sorted(branch));
    expect(sorted(branch)).toEqual([1, 2, 3]);
  });

  it.each([undefined, null, 42, "text"])("passes a branch that is no object (%s) straight through", (value) => {
    const derive = vi.fn((branch: unknown) => typeof branch);
    const kind = perBranch(derive);
    expect(kind(value)).toBe(typeof value);
    expect(kind(value)).toBe(typeof value);
    expect(derive).toHaveBeenCalledTimes(2);
  });
});
