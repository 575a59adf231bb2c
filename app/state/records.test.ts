import { describe, expect, it } from "vitest";
import { removeById, upsertById } from "./records";

interface Row {
  id: string;
  text: string;
}

const row = (id: string, text = id): Row => ({ id, text });

describe("upsertById", () => {
  it.each([
    ["into an empty list appends", [], row("a", "new"), ["a:new"]],
    ["a new id appends at the end", [row("a"), row("b")], row("c", "new"), ["a:a", "b:b", "c:new"]],
    ["the first record keeps its place", [row("a"), row("b")], row("a", "edit"), ["a:edit", "b:b"]],
    [
      "a record in the middle keeps its place",
      [row("a"), row("b"), row("c")],
      row("b", "edit"),
      ["a:a", "b:edit", "c:c"],
    ],
    ["the last record keeps its place", [row("a"), row("b")], row("b", "edit"), ["a:a", "b:edit"]],
  ])("saving %s", (_, list: Row[], record, expected) => {
    const before = structuredClone(list);
    const after = upsertById(list, record);
    expect(after.map((r) => `${r.id}:${r.text}`)).toEqual(expected);
    expect(list).toEqual(before);
    expect(after).not.toBe(list);
  });

  it("keeps the untouched records as the same objects and puts in the record given", () => {
    const list = [row("a"), row("b")];
    const edited = row("b", "edit");
    const after = upsertById(list, edited);
    expect(after[0]).toBe(list[0]);
    expect(after[1]).toBe(edited);
  });
});

describe("removeById", () => {
  it.each([
    ["a", ["b", "c"]],
    ["b", ["a", "c"]],
    ["missing", ["a", "b", "c"]],
  ])("removing %j leaves %j", (id, expected) => {
    const list = [row("a"), row("b"), row("c")];
    expect(removeById(list, id).map((r) => r.id)).toEqual(expected);
    expect(list).toHaveLength(3);
  });
});
