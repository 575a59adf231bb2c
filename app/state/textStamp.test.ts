import { describe, expect, it } from "vitest";
import { textStamp } from "./textStamp";

describe("textStamp", () => {
  const text = '{"members":[{"id":"m1","name":"Ana"}],"notes":"Café ☕"}';
  it("is the same for the same text, and tells apart texts differing anywhere", () => {
    expect(textStamp(text)).toBe(textStamp(`${text.slice(0, 10)}${text.slice(10)}`));
    const changed = [
      `x${text.slice(1)}`,
      `${text.slice(0, 20)}M${text.slice(21)}`,
      `${text.slice(0, -1)}]`,
      `${text.slice(0, 12)}${text[13]}${text[12]}${text.slice(14)}`,
      text.replace("Ana", "Anb"),
      text.replace("☕", "☖"),
      `${text} `,
      text.slice(1),
    ];
    const stamps = new Set([textStamp(text), ...changed.map(textStamp)]);
    expect(stamps.size).toBe(changed.length + 1);
  });

  // Stamps outlive the page (the sync's memory keeps one): a stamp written by this page must read the
  // same at the next start.
  it.each([
    ["", "0.000dd6c223ada3"],
    ["{}", "2.011a69998d4b10"],
  ])("writes the length and the hash: %j", (input, stamp) => {
    expect(textStamp(input)).toBe(stamp);
  });

  it("starts with the text's length in base 36", () => {
    expect(textStamp("a".repeat(1000)).split(".")[0]).toBe((1000).toString(36));
  });
});
