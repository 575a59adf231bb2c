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
    ["Kinnest", "7.0a76dcc9a531d5"],
    ["Kinnest!", "8.183c38a81855da"],
    ["Kinnest!?", "9.0c117a466b66fa"],
    [text, "1j.0c8c812e4475f5"],
    ["€".repeat(1001), "rt.0dfab0b271437c"],
  ])("writes the length and the hash: %j", (input, stamp) => {
    expect(textStamp(input)).toBe(stamp);
  });

  // The hash as defined, one character at a time: the stamp takes several characters a turn, and every
  // length's leftover characters must come out the same.
  function definedHash(input: string): string {
    let h1 = 0x9e3779b9;
    let h2 = 0x85ebca6b;
    for (const ch of Array.from({ length: input.length }, (_, i) => input.charCodeAt(i))) {
      h1 = Math.imul(h1 ^ ch, 2654435761);
      h2 = Math.imul(h2 ^ ch, 1597334677);
    }
    h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
    h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
    return (4294967296 * (2097151 & h2) + (h1 >>> 0)).toString(16).padStart(14, "0");
  }

  it("hashes every character of texts of any length, as one character a turn would", () => {
    let seed = 7;
    const random = () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0);
    for (let length = 0; length <= 70; length++) {
      const input = Array.from({ length }, () => String.fromCharCode(random() % 0x10000)).join("");
      expect(textStamp(input)).toBe(`${length.toString(36)}.${definedHash(input)}`);
      // A change in any single place, the last ones included, changes the stamp.
      for (let at = 0; at < length; at++) {
        const changed = `${input.slice(0, at)}${String.fromCharCode(input.charCodeAt(at) ^ 1)}${input.slice(at + 1)}`;
        expect(textStamp(changed)).not.toBe(textStamp(input));
      }
    }
  });

  it("starts with the text's length in base 36", () => {
    expect(textStamp("a".repeat(1000)).split(".")[0]).toBe((1000).toString(36));
  });
});
