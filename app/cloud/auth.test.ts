import { describe, expect, it } from "vitest";
import { signInRedirect } from "./auth";

describe("signInRedirect", () => {
  it.each([
    ["http://127.0.0.1:5173", "http:", "http://127.0.0.1:5173"],
    ["https://kinnest.example", "https:", "https://kinnest.example"],
    ["kinnest://app", "kinnest:", "kinnest://app/"],
  ])("for the origin %s (%s) names %s", (origin, protocol, expected) => {
    expect(signInRedirect({ origin, protocol })).toBe(expected);
  });
});
