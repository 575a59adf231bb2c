import { describe, expect, it } from "vitest";
import { documentHash } from "./documentHash";
import { storageSyncMemory, syncMemoryKey } from "./syncMemory";
import { MemoryStorage } from "../testing/memoryStorage";

describe("the fingerprint of this device's document and its local store's stamp", () => {
  it("keeps them together: a fingerprint written without a stamp leaves none behind", () => {
    const storage = new MemoryStorage();
    const memory = storageSyncMemory(storage);
    memory.rememberLocal("h1", { n: 1 }, "s1");
    expect([memory.lastLocal("h1"), memory.lastLocalStamp("h1")]).toEqual([documentHash({ n: 1 }), "s1"]);
    // The agreed document's fingerprint changes neither.
    memory.rememberAgreed("h1", "2026-12-21T10:00:00Z", { n: 0 });
    expect([memory.lastLocal("h1"), memory.lastLocalStamp("h1")]).toEqual([documentHash({ n: 1 }), "s1"]);
    memory.rememberLocal("h1", { n: 2 });
    expect([memory.lastLocal("h1"), memory.lastLocalStamp("h1")]).toEqual([documentHash({ n: 2 }), null]);
    // Another household's question, and a forgotten household, find none.
    memory.rememberLocal("h1", { n: 3 }, "s3");
    expect(memory.lastLocalStamp("h2")).toBeNull();
    memory.forget("h1");
    expect(memory.lastLocalStamp("h1")).toBeNull();
  });

  it.each([
    ["a memory from before stamps", { householdId: "h1", revision: null, hash: null, local: "@x" }],
    ["a stamp that is not a text", { householdId: "h1", revision: null, hash: null, local: "@x", localStamp: 7 }],
  ])("reads no stamp from %s", (_name, stored) => {
    const storage = new MemoryStorage();
    storage.setItem(syncMemoryKey, JSON.stringify(stored));
    const memory = storageSyncMemory(storage);
    expect(memory.lastLocal("h1")).toBe("@x");
    expect(memory.lastLocalStamp("h1")).toBeNull();
  });
});
