import { describe, expect, it } from "vitest";
import { documentParts, defaultState } from "./defaults";
import { documentVersion, migrateDocument, migrationGaps, migrations, versionOf, type Migration } from "./migrations";
import { normalizeState } from "./store";

describe("the document's migrations", () => {
  it("run 1, 2, 3, ... without a gap, and the build writes the version after the last", () => {
    expect(migrationGaps(migrations)).toEqual([]);
    expect(documentVersion).toBe(migrations.length + 1);
  });

  it.each<[string, Migration[], string[]]>([
    ["consecutive", [{ from: 1, migrate: (d) => d }, { from: 2, migrate: (d) => d }], []],
    [
      "starting at 2",
      [{ from: 2, migrate: (d) => d }],
      ["migration 1 reads version 2, where version 1 was due"],
    ],
    [
      "with a gap",
      [{ from: 1, migrate: (d) => d }, { from: 3, migrate: (d) => d }],
      ["migration 2 reads version 3, where version 2 was due"],
    ],
    [
      "with a repeat",
      [{ from: 1, migrate: (d) => d }, { from: 1, migrate: (d) => d }],
      ["migration 2 reads version 1, where version 2 was due"],
    ],
  ])("the check finds the break in a list %s", (_name, list, gaps) => {
    expect(migrationGaps(list)).toEqual(gaps);
  });
});

// Two made-up steps: version 1 kept a member's name as `fullName`; version 2 kept shopping under `groceries`.
const steps: Migration[] = [
  {
    from: 1,
    migrate: (doc) => ({
      ...doc,
      members: (Array.isArray(doc.members) ? doc.members : []).map(({ fullName, ...member }) => ({
        ...member,
        name: fullName,
      })),
    }),
  },
  {
    from: 2,
    migrate: ({ groceries, ...doc }) => ({ ...doc, shopping: groceries ?? [] }),
  },
];

describe("migrateDocument", () => {
  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    [
      "runs every step on a document without a version",
      { members: [{ id: "m1", fullName: "Ana" }], groceries: [{ id: "s1" }] },
      { members: [{ id: "m1", name: "Ana" }], shopping: [{ id: "s1" }], version: 3 },
    ],
    [
      "runs only the steps after the document's version",
      { version: 2, members: [{ id: "m1", name: "Ana" }], groceries: [] },
      { version: 3, members: [{ id: "m1", name: "Ana" }], shopping: [] },
    ],
    [
      "leaves a document of the newest version alone",
      { version: 3, shopping: [{ id: "s1" }] },
      { version: 3, shopping: [{ id: "s1" }] },
    ],
    [
      "leaves a document of a newer build alone",
      { version: 9, future: true },
      { version: 9, future: true },
    ],
    [
      "reads an unreadable version as version 1",
      { version: "2", members: [{ id: "m1", fullName: "Ana" }] },
      { version: 3, members: [{ id: "m1", name: "Ana" }], shopping: [] },
    ],
  ])("%s", (_name, stored, migrated) => {
    const before = structuredClone(stored);
    expect(migrateDocument(stored, steps)).toEqual(migrated);
    expect(stored).toEqual(before);
  });

  it.each<[unknown, number]>([
    [undefined, 1],
    [1, 1],
    [4, 4],
    [0, 1],
    [-2, 1],
    [2.5, 1],
    [NaN, 1],
    ["3", 1],
  ])("a document with version %j is version %i", (version, read) => {
    expect(versionOf({ version })).toBe(read);
  });

  it("runs before the merge with the defaults, with the list this build has", () => {
    const stored = { members: [{ id: "m1", name: "Ana" }], finances: { monthlyIncome: 10 } };
    const doc = normalizeState(stored);
    expect(doc.members).toEqual(stored.members);
    expect(doc.finances.categories).toHaveLength(5);
    expect("version" in doc).toBe(migrations.length > 0);
  });
});

describe("the table of document parts", () => {
  it("has one line for every branch of the default document, in its order", () => {
    expect(Object.keys(defaultState())).toEqual(Object.keys(documentParts));
  });

  it.each(Object.keys(documentParts) as (keyof typeof documentParts)[])(
    "the %s branch keeps its default shape when the stored branch is damaged",
    (key) => {
      const part = documentParts[key] as { defaults(): unknown; merge(stored: unknown, fallback: unknown): unknown };
      const fallback = part.defaults();
      for (const damaged of [undefined, null, 7, "x", true]) {
        expect(part.merge(damaged, fallback)).toEqual(fallback);
      }
    },
  );
});
