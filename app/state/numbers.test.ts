import { describe, expect, it } from "vitest";
import {
  centsToAmount,
  exactAverage,
  exactMeanPercent,
  exactPercent,
  isOverBudget,
  readNumber,
  sumCents,
  toCents,
} from "./numbers";

describe("toCents", () => {
  it.each<[unknown, number]>([
    [0, 0],
    [12, 1200],
    [19.99, 1999],
    [0.1, 10],
    [1.005, 101], // 1.005 * 100 is 100.49999… in floating point
    [2.675, 268],
    [8.345, 835],
    [-1.005, -101],
    [-0.001, 0],
    [0.004, 0],
    [0.005, 1],
    [1e21, 1e23],
    [1.5e-7, 0],
    ["300.5", 30050],
    [" 7.25 ", 725],
    ["", 0],
    ["  ", 0],
    ["x", 0],
    ["12abc", 0],
    [NaN, 0],
    [Infinity, 0],
    [-Infinity, 0],
    [null, 0],
    [undefined, 0],
    [true, 0],
    [{}, 0],
    [[5], 0],
  ])("%j is %i cents", (value, cents) => {
    expect(Object.is(toCents(value), cents)).toBe(true);
  });
});

describe("sums and comparisons in cents", () => {
  it.each<[unknown[], number]>([
    [[], 0],
    [[0.1, 0.2], 30],
    [[0.1, 0.2, 0.3], 60],
    [[19.99, 0.01], 2000],
    [[1200, "300.5", undefined, "x", NaN], 150050],
    [Array.from({ length: 10 }, () => 0.1), 100],
    [[-5.5, 5.5], 0],
  ])("%j sums to %i cents", (values, cents) => {
    expect(sumCents(values)).toBe(cents);
  });

  it.each<[unknown[], unknown, boolean]>([
    [[0.1, 0.2], 0.3, false],
    [[0.1, 0.2, 0.01], 0.3, true],
    [[100], 100, false],
    [[100.01], 100, true],
    [[], 0, false],
    [[5], "x", true],
  ])("spending %j is over a budget of %j: %s", (spent, budget, over) => {
    expect(isOverBudget(sumCents(spent), toCents(budget))).toBe(over);
  });

  it.each<[number, number]>([
    [0, 0],
    [1999, 19.99],
    [30, 0.3],
    [-101, -1.01],
    [NaN, 0],
  ])("%i cents is %d", (cents, amount) => {
    expect(centsToAmount(cents)).toBe(amount);
  });

  it("gives back the amount it was given, for every cent up to 100", () => {
    for (let cents = 0; cents <= 10000; cents++) expect(toCents(centsToAmount(cents))).toBe(cents);
  });
});

describe("exactPercent", () => {
  it.each<[number, number, number]>([
    [23, 40, 58], // 57.5, where Math.round(23 / 40 * 100) gives 57
    [14.5, 100, 15],
    [4.35, 10, 44],
    [1, 8, 13],
    [1, 3, 33],
    [2, 3, 67],
    [0, 5, 0],
    [5, 5, 100],
    [7, 4, 175],
    [0.3, 0.1 + 0.2, 100],
    [1, 200, 1], // 0.5
    [1, 201, 0],
    [3, 0, 0],
    [3, -4, 0],
    [NaN, 4, 0],
    [4, Infinity, 0],
    [-1, 8, -12], // -12.5 rounds up
  ])("%d of %d is %i %%", (part, whole, percent) => {
    expect(Object.is(exactPercent(part, whole), percent)).toBe(true);
  });

  it("agrees with exact arithmetic for every count of milestones up to 60", () => {
    for (let whole = 1; whole <= 60; whole++) {
      for (let part = 0; part <= whole; part++) {
        // part * 100 / whole, halves up, in integers alone
        expect(exactPercent(part, whole)).toBe(Math.floor((200 * part + whole) / (2 * whole)));
      }
    }
  });
});

describe("exactAverage", () => {
  it.each<[unknown[], number]>([
    [[], 0],
    [[50], 50],
    [[0, 100], 50],
    [[40, 20], 30],
    [[33, 34], 34], // 33.5
    [[0, 0, 1], 0],
    [[0, 1], 1], // 0.5
    [[4.35, 4.35], 4],
    [[14.5], 15],
    [[10, "20", undefined, "x"], 8], // the unreadable ones count as 0
  ])("of %j is %i", (values, mean) => {
    expect(exactAverage(values)).toBe(mean);
  });
});

describe("exactMeanPercent", () => {
  it.each<[Array<[number, number]>, number]>([
    [[], 0],
    [[[18, 20], [7, 10]], 80],
    [[[1, 8]], 13], // 12.5
    [[[9, 8]], 113],
    [[[1, 3], [1, 6]], 25], // 33.3… and 16.6…: exactly 25, every pair weighing the same
    [[[1, 8], [12.4, 100]], 12], // 12.45 unrounded, where the rounded 13 and 12 would give 13
    [[[4.35, 10], [8.7, 20]], 44], // 43.5 exactly
    [[[1, 3], [2, 3], [0, 1]], 33],
    [[[5, 10], [3, 0]], 25], // a whole of 0 counts as 0 %
    [[[-1, 8]], -12],
  ])("of %j is %i", (pairs, mean) => {
    expect(Object.is(exactMeanPercent(pairs), mean)).toBe(true);
  });
});

describe("readNumber", () => {
  it.each<[string, number]>([
    ["", 0],
    ["   ", 0],
    ["-", 0],
    ["+", 0],
    [".", 0],
    ["-.", 0],
    ["1.", 1],
    [".5", 0.5],
    ["12.50", 12.5],
    [" 42 ", 42],
    ["-3.25", -3.25],
    ["-0", 0],
    ["1e", 0],
    ["1e3", 1000],
    ["1e999", 0],
    ["12,5", 0],
    ["abc", 0],
    ["0x10", 0],
    ["Infinity", 0],
    ["NaN", 0],
  ])("%j reads %d", (text, value) => {
    expect(Object.is(readNumber(text), value)).toBe(true);
  });

  it("reads 0 from something that is not text at all", () => {
    expect(readNumber(undefined as unknown as string)).toBe(0);
  });
});
