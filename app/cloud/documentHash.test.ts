import { describe, expect, it } from "vitest";
import { canonicalJson, documentHash } from "./documentHash";

describe("documentHash", () => {
  it("ignores the order of keys, as a jsonb column gives them back", () => {
    const pushed = { members: [{ id: "m1", name: "Ana" }], finances: { income: 1, categories: [] } };
    const stored = JSON.parse('{"finances":{"categories":[],"income":1},"members":[{"name":"Ana","id":"m1"}]}');
    expect(documentHash(stored)).toBe(documentHash(pushed));
  });

  it.each([
    [{ a: 1 }, { a: 2 }],
    [{ a: [1, 2] }, { a: [2, 1] }],
    [{ a: "x" }, { a: "x", b: null }],
    [{ a: "1" }, { a: 1 }],
  ])("tells %j from %j", (left, right) => {
    expect(documentHash(left)).not.toBe(documentHash(right));
  });

  it("writes JSON as JSON.stringify does, with sorted keys and undefined members left out", () => {
    expect(canonicalJson({ b: [1, undefined], a: { d: undefined, c: "é" } })).toBe(
      '{"a":{"c":"é"},"b":[1,null]}',
    );
    expect(JSON.parse(canonicalJson({ z: 1, y: [true, null] }))).toEqual({ z: 1, y: [true, null] });
  });
});
