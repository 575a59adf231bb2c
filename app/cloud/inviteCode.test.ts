import { describe, expect, it } from "vitest";
import {
  generateInviteCode,
  inviteCodeAlphabet,
  inviteCodeInput,
  normalizeInviteCode,
} from "./inviteCode";

describe("generateInviteCode", () => {
  it("draws six characters of the alphabet", () => {
    for (let i = 0; i < 1000; i++) expect(generateInviteCode()).toMatch(/^[A-HJ-NP-Z2-9]{6}$/);
  });

  it("maps every byte value evenly onto the 32 characters", () => {
    expect(inviteCodeAlphabet).toHaveLength(32);
    const counts = new Map<string, number>();
    for (let start = 0; start < 256; start += 6) {
      const code = generateInviteCode((into) => {
        for (let i = 0; i < into.length; i++) into[i] = (start + i) % 256;
        return into;
      });
      for (const ch of code) counts.set(ch, (counts.get(ch) ?? 0) + 1);
    }
    expect(counts.size).toBe(32);
    expect(generateInviteCode((into) => into.fill(0))).toBe("AAAAAA");
    expect(generateInviteCode((into) => into.fill(255))).toBe("999999");
  });
});

describe("invite code text", () => {
  it.each([
    ["  abc234 ", "ABC234"],
    ["xyz789", "XYZ789"],
  ])("join sends %j as %j", (typed, sent) => {
    expect(normalizeInviteCode(typed)).toBe(sent);
  });

  it.each([
    ["abc", "ABC"],
    ["abc2345", "ABC234"],
    ["ABC234", "ABC234"],
    [" abc234\n", "ABC234"],
  ])("the box keeps %j as %j", (typed, kept) => {
    expect(inviteCodeInput(typed)).toBe(kept);
  });
});
