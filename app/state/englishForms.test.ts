import { describe, expect, it } from "vitest";
import { englishAmount, englishMonthDayTime } from "./englishForms";

const intlAmount = new Intl.NumberFormat("en-US", {
  minimumFractionDigits: 0,
  maximumFractionDigits: 2,
  useGrouping: true,
  signDisplay: "negative",
});
const intlMoment = new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric", hour: "numeric", minute: "2-digit" });

// A fixed sequence, so that a failure names the same case on every run.
function randomNumbers(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

describe("englishAmount writes what Intl writes in English (United States)", () => {
  it.each([
    0, -0, 1, -1, 2.1, 1234.5, 1234.567, 1000, 999.995, 999.994999, 1000000, 0.125, -0.125, 1.005, 2.675,
    0.004, -0.004, 0.005, -0.005, 0.1 + 0.2, 12.3456, 99.999, -99.995, 1e-7, -1e-7, 5e-7, 0.0049999999,
    123456789.125, 9999999999999.99, 1e12 + 0.005, 0.015, 0.045, 10.5, 100.05, 1.1e-6, 6e-3,
  ])("%d", (value) => {
    expect(englishAmount(value)).toBe(intlAmount.format(value));
  });

  it("on random amounts of every size and precision", () => {
    const next = randomNumbers(20261221);
    for (let i = 0; i < 5000; i++) {
      const digits = Math.floor(next() * 6);
      const size = 10 ** Math.floor(next() * 14 - 1);
      const raw = (next() - 0.3) * size;
      const value = i % 2 === 0 ? Number(raw.toFixed(digits)) : raw;
      if (Math.abs(value) >= 1e13) continue;
      expect(englishAmount(value), String(value)).toBe(intlAmount.format(value));
    }
  });

  it.each([Number.NaN, Number.POSITIVE_INFINITY, Number.NEGATIVE_INFINITY, 1e13, -1e13, 1e21, 1e300])(
    "leaves %d to Intl",
    (value) => {
      expect(englishAmount(value)).toBeNull();
    },
  );
});

describe("englishMonthDayTime writes what Intl writes in English (United States)", () => {
  it.each([
    [2026, 2, 5, 15, 7],
    [2026, 11, 24, 0, 5],
    [2026, 0, 1, 0, 0],
    [2026, 5, 30, 12, 0],
    [2026, 5, 30, 11, 59],
    [2026, 11, 31, 23, 59],
    [2024, 1, 29, 13, 30],
    [1970, 0, 1, 1, 1],
    [1500, 2, 5, 10, 0],
  ])("%i-%i-%i %i:%i", (year, month, day, hour, minute) => {
    const date = new Date(year, month, day, hour, minute);
    expect(englishMonthDayTime(date)).toBe(intlMoment.format(date).replace(/\u202f/g, " "));
  });

  it("at every hour and month, and on random moments", () => {
    for (let month = 0; month < 12; month++) {
      for (let hour = 0; hour < 24; hour++) {
        const date = new Date(2026, month, 1 + hour, hour, (hour * 7) % 60);
        expect(englishMonthDayTime(date)).toBe(intlMoment.format(date).replace(/\u202f/g, " "));
      }
    }
    const next = randomNumbers(7);
    for (let i = 0; i < 2000; i++) {
      const date = new Date(Date.UTC(1900, 0, 1) + Math.floor(next() * 250 * 365.25 * 86_400_000));
      expect(englishMonthDayTime(date), date.toISOString()).toBe(intlMoment.format(date).replace(/\u202f/g, " "));
    }
  });
});
