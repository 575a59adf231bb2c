import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultState } from "./defaults";
import { MemoryStorage } from "../testing/memoryStorage";
import { loadState, loadStoredState, normalizeState, saveState, storageKey, writeState } from "./store";
import { textStamp } from "./textStamp";

// The real stamp, counted: a start must not walk the whole stored text before its first drawing.
vi.mock("./textStamp", async (importOriginal) => {
  const real = await importOriginal<typeof import("./textStamp")>();
  return { textStamp: vi.fn(real.textStamp) };
});
import type { FamilyState } from "./types";

function storageWith(text: string | null): MemoryStorage {
  const storage = new MemoryStorage();
  if (text !== null) storage.setItem(storageKey, text);
  return storage;
}

function loadFrom(text: string | null): FamilyState {
  return loadState(storageWith(text));
}

const defaultCategoryNames = ["Housing", "Groceries", "Kids", "Transport", "Fun"];

afterEach(() => vi.restoreAllMocks());

describe("defaultState", () => {
  it("has the five categories in order, with fresh ids each time", () => {
    const a = defaultState();
    const b = defaultState();
    expect(a.finances.categories.map((c) => [c.name, c.color, c.budgeted])).toEqual([
      ["Housing", "#6366f1", 0],
      ["Groceries", "#10b981", 0],
      ["Kids", "#f59e0b", 0],
      ["Transport", "#06b6d4", 0],
      ["Fun", "#ec4899", 0],
    ]);
    const idsA = a.finances.categories.map((c) => c.id);
    expect(new Set(idsA).size).toBe(5);
    expect(b.finances.categories.some((c) => idsA.includes(c.id))).toBe(false);
    expect(a.settings).toEqual({ remindersAsked: false });
    expect(a.education).toEqual({ subjects: [], homework: [], grades: [], reading: [] });
  });
});

describe("loadState", () => {
  it.each([null, ""])("gives the default document for stored %j", (text) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const doc = loadFrom(text);
    expect(doc.finances.categories.map((c) => c.name)).toEqual(defaultCategoryNames);
    expect(doc.members).toEqual([]);
    expect(warn).not.toHaveBeenCalled();
  });

  it.each(["{not json", "42", "[]", "null", '"text"', "true"])(
    "warns and gives the default document for %j",
    (text) => {
      const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
      const doc = loadFrom(text);
      expect(warn).toHaveBeenCalledWith("Kinnest: failed to load state", expect.anything());
      expect(doc.finances.categories.map((c) => c.name)).toEqual(defaultCategoryNames);
    },
  );

  it("warns and gives the default document when the storage cannot be read", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const storage = new MemoryStorage();
    vi.spyOn(storage, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    expect(loadState(storage).members).toEqual([]);
    expect(warn).toHaveBeenCalledWith("Kinnest: failed to load state", expect.any(DOMException));
  });

  it("completes finances holding only an income", () => {
    const doc = loadFrom(JSON.stringify({ finances: { monthlyIncome: 4000 } }));
    expect(doc.finances.monthlyIncome).toBe(4000);
    expect(doc.finances.categories.map((c) => c.name)).toEqual(defaultCategoryNames);
    expect(doc.finances.transactions).toEqual([]);
  });

  it("keeps stored lists as stored, also empty ones", () => {
    const members = [{ id: "m1", name: "Dad", role: "parent", age: "", color: "#6366f1" }];
    const doc = loadFrom(JSON.stringify({ members, finances: { categories: [] }, goals: [] }));
    expect(doc.finances.categories).toEqual([]);
    expect(doc.members).toEqual(members);
    expect(doc.reminders).toEqual([]);
  });

  it("gives settings their defaults when missing and keeps stored flags", () => {
    expect(loadFrom("{}").settings).toEqual({ remindersAsked: false });
    const stored = { settings: { remindersAsked: true, notificationsAllowed: false } };
    expect(loadFrom(JSON.stringify(stored)).settings).toEqual(stored.settings);
  });

  it("fills a partly stored education record", () => {
    const subjects = [{ id: "s1", kidId: "k1", name: "Maths", color: "#6366f1" }];
    expect(loadFrom(JSON.stringify({ education: { subjects } })).education).toEqual({
      subjects,
      homework: [],
      grades: [],
      reading: [],
    });
  });

  it("carries unknown members along, at the top and inside the merged records", () => {
    const doc = loadFrom(JSON.stringify({ pets: [{ name: "Rex" }], finances: { currency: "EUR" } }));
    expect((doc as unknown as Record<string, unknown>).pets).toEqual([{ name: "Rex" }]);
    expect((doc.finances as unknown as Record<string, unknown>).currency).toBe("EUR");
  });
});

describe("normalizeState: members of the wrong type take their default", () => {
  it.each([
    ["members", null, []],
    ["activities", { a: 1 }, []],
    ["reminders", "x", []],
    ["choreLog", 3, []],
  ])("%s stored as %j", (key, value, expected) => {
    const doc = normalizeState({ [key]: value }) as unknown as Record<string, unknown>;
    expect(doc[key]).toEqual(expected);
  });

  it.each([null, "x", 7, []])("finances stored as %j", (value) => {
    const doc = normalizeState({ finances: value });
    expect(doc.finances.monthlyIncome).toBe(0);
    expect(doc.finances.categories.map((c) => c.name)).toEqual(defaultCategoryNames);
    expect(doc.finances.transactions).toEqual([]);
  });

  it("repairs lists inside the merged records and keeps the rest", () => {
    const doc = normalizeState({
      finances: { monthlyIncome: 2500, categories: null, transactions: "none" },
      education: { homework: {}, reading: [] },
      settings: null,
    });
    expect(doc.finances.monthlyIncome).toBe(2500);
    expect(doc.finances.categories).toHaveLength(5);
    expect(doc.finances.transactions).toEqual([]);
    expect(doc.education.homework).toEqual([]);
    expect(doc.settings.remindersAsked).toBe(false);
  });

  it.each([undefined, null, 1, "doc", [{ members: [] }]])("gives the default document for %j", (raw) => {
    expect(normalizeState(raw).finances.categories).toHaveLength(5);
  });

  it("carries members named like object machinery along as plain members", () => {
    const text = '{"__proto__":{"members":[1]},"constructor":5,"settings":{"__proto__":{"x":1}}}';
    const doc = normalizeState(JSON.parse(text));
    expect(Object.getPrototypeOf(doc)).toBe(Object.prototype);
    expect(Object.getPrototypeOf(doc.settings)).toBe(Object.prototype);
    expect(doc.members).toEqual([]);
    const written = JSON.parse(JSON.stringify(doc));
    expect(Object.getOwnPropertyDescriptor(written, "__proto__")?.value).toEqual({ members: [1] });
    expect(written.constructor).toBe(5);
    expect(Object.getOwnPropertyDescriptor(written.settings, "__proto__")?.value).toEqual({ x: 1 });
  });

  it("leaves its input untouched", () => {
    const raw = { finances: { monthlyIncome: 10 }, members: null };
    const copy = structuredClone(raw);
    normalizeState(raw);
    expect(raw).toEqual(copy);
  });
});

describe("loadStoredState: whether the loaded document is the stored one as it stands", () => {
  const saved = (doc: unknown) => {
    const storage = new MemoryStorage();
    saveState(doc as FamilyState, storage);
    return storage.getItem(storageKey);
  };
  const full = defaultState();
  const { categories: _categories, ...financesWithoutCategories } = full.finances;
  const { shopping: _shopping, ...withoutShopping } = full;
  it.each<[string, string | null, boolean]>([
    ["as a save wrote it", saved(full), true],
    ["with unknown members, at the top and in a record", saved({ ...full, pets: ["Rex"], settings: { ...full.settings, theme: "dark" } }), true],
    ["with records in its lists", saved({ ...full, members: [{ id: "m1", name: "Ana", role: "kid", age: "9", color: "#6366f1" }] }), true],
    ["lacking a branch", saved(withoutShopping), false],
    ["lacking a member of a record", saved({ ...full, finances: financesWithoutCategories }), false],
    ["with a branch of the wrong type", saved({ ...full, goals: null }), false],
    ["with its members in another order", JSON.stringify(Object.fromEntries(Object.entries(full).reverse())), false],
    ["nothing stored", null, false],
    ["unreadable text", "{oops", false],
  ])("%s: %s", (_name, text, asStored) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const loaded = loadStoredState(storageWith(text));
    expect(loaded.asStored).toBe(asStored);
    // The stored text's stamp vouches only for a document that is that text as it stands.
    expect(loaded.stamp()).toBe(asStored ? textStamp(text!) : null);
    // What a write would store: the very text the store holds, whenever it is not written again.
    if (asStored) expect(JSON.stringify(loaded.doc)).toBe(text);
    else if (text !== null) expect(JSON.stringify(loaded.doc)).not.toBe(text);
  });
});

describe("saveState", () => {
  it("writes the whole document, unknown members included, and loads it back", () => {
    const storage = new MemoryStorage();
    const doc = { ...defaultState(), extra: { kept: true } } as FamilyState;
    saveState(doc, storage);
    expect(JSON.parse(storage.getItem(storageKey) ?? "")).toEqual(doc);
    expect(loadState(storage)).toEqual(doc);
  });

  it("warns and carries on when the storage refuses", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const storage = new MemoryStorage();
    vi.spyOn(storage, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(() => saveState(defaultState(), storage)).not.toThrow();
    expect(warn).toHaveBeenCalledWith("Kinnest: failed to save state", expect.any(DOMException));
    expect(writeState(defaultState(), storage)).toBeNull();
  });

  it("works the loaded text's stamp out only when first asked, and once", () => {
    const storage = new MemoryStorage();
    writeState(defaultState(), storage);
    vi.mocked(textStamp).mockClear();
    const loaded = loadStoredState(storage);
    expect(textStamp).not.toHaveBeenCalled();
    const stamp = loaded.stamp();
    expect(loaded.stamp()).toBe(stamp);
    expect(textStamp).toHaveBeenCalledTimes(1);
    expect(stamp).toBe(textStamp(storage.getItem(storageKey)!));
  });

  it("gives the stamp of the text it wrote, the one the next load finds", () => {
    const storage = new MemoryStorage();
    const doc = { ...defaultState(), extra: { kept: true } } as FamilyState;
    const stamp = writeState(doc, storage);
    expect(stamp).toBe(textStamp(storage.getItem(storageKey)!));
    expect(loadStoredState(storage).stamp()).toBe(stamp);
    expect(writeState({ ...doc, extra: { kept: false } } as FamilyState, storage)).not.toBe(stamp);
  });
});
