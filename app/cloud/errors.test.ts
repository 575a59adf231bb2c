import { describe, expect, it } from "vitest";
import { describeBackendError, messageOf } from "./errors";

describe("describeBackendError", () => {
  it.each([
    ["no error", undefined, "Lookup failed"],
    ["null", null, "Lookup failed"],
    ["none of the fields", {}, "Lookup failed: "],
    ["only empty fields", { message: "", details: "", hint: "", code: "" }, "Lookup failed: "],
    ["a message and a code", { message: "M", details: "", hint: "", code: "C" }, "Lookup failed: M — (code C)"],
    ["only a code", { code: "42501" }, "Lookup failed: (code 42501)"],
    [
      "all four",
      { message: "M", details: "D", hint: "H", code: "C" },
      "Lookup failed: M — D — H — (code C)",
    ],
    ["details and hint", { details: "D", hint: "H", code: null }, "Lookup failed: D — H"],
    ["the separator is an em dash", { message: "a", hint: "b" }, "Lookup failed: a \u2014 b"],
  ])("%s", (_name, error, expected) => {
    expect(describeBackendError("Lookup failed", error)).toBe(expected);
  });
});

describe("messageOf", () => {
  it.each([
    [new Error("boom"), "boom"],
    [new Error(""), "fallback"],
    [{ message: "plain" }, "plain"],
    ["text", "fallback"],
    [undefined, "fallback"],
  ])("%o", (thrown, expected) => {
    expect(messageOf(thrown, "fallback")).toBe(expected);
  });
});
