import { act, cleanup, render } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultState } from "./defaults";
import { StateHolder, useStateHolder, type HeldState } from "./holder";
import { MemoryStorage } from "../testing/memoryStorage";
import { storageKey } from "./store";
import { textStamp } from "./textStamp";
import { saveQuietMs } from "./storeWriter";
import type { FamilyState, Member } from "./types";

const member = (id: string): Member => ({ id, name: id, role: "kid", age: "", color: "#6366f1" });
const addMember =
  (id: string) =>
  (doc: FamilyState): FamilyState => ({ ...doc, members: [...doc.members, member(id)] });

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("StateHolder", () => {
  it("applies function updates in call order, each to the result of the one before", () => {
    const holder = new StateHolder(defaultState());
    holder.update(addMember("a"));
    holder.update(addMember("b"));
    expect(holder.current.members.map((m) => m.id)).toEqual(["a", "b"]);
  });

  it("takes a whole document and shares unchanged branches", () => {
    const first = defaultState();
    const holder = new StateHolder(first);
    const seen: FamilyState[] = [];
    holder.subscribe((doc) => seen.push(doc));
    holder.update(addMember("a"));
    expect(holder.current.finances).toBe(first.finances);
    const replacement = defaultState();
    holder.update(replacement);
    expect(holder.current).toBe(replacement);
    expect(seen).toHaveLength(2);
  });

  it("does not announce a change that returns the same document", () => {
    const holder = new StateHolder(defaultState());
    const listener = vi.fn();
    holder.subscribe(listener);
    holder.update((doc) => doc);
    expect(listener).not.toHaveBeenCalled();
  });
});

describe("useStateHolder", () => {
  function mount(storage: Storage) {
    let held: HeldState | undefined;
    function Probe() {
      held = useStateHolder(storage);
      return <p data-testid="count">{held.state.members.length}</p>;
    }
    const view = render(<Probe />);
    return { view, held: () => held as HeldState };
  }

  const stored = (storage: Storage) => JSON.parse(storage.getItem(storageKey) ?? "null");

  it("saves the loaded document after the first drawing, as it saves a change, not before it", async () => {
    const storage = new MemoryStorage();
    const setItem = vi.spyOn(storage, "setItem");
    await act(() => {
      mount(storage);
    });
    expect(setItem).not.toHaveBeenCalled();
    await vi.waitFor(() => expect(stored(storage).finances.categories).toHaveLength(5));
    expect(setItem).toHaveBeenCalledTimes(1);
  });

  it("writes nothing at start when the store holds the loaded document as it stands", async () => {
    const storage = new MemoryStorage();
    const text = JSON.stringify({ ...defaultState(), members: [member("a")] });
    storage.setItem(storageKey, text);
    const setItem = vi.spyOn(storage, "setItem");
    let probe!: ReturnType<typeof mount>;
    await act(() => {
      probe = mount(storage);
    });
    const holder = probe.held().holder;
    expect(holder.stored).toBe(holder.current);
    expect(holder.storedStamp).toBe(textStamp(text));
    // The first write is the first change's, with the whole document.
    await act(() => probe.held().update(addMember("b")));
    await vi.waitFor(() => expect(setItem).toHaveBeenCalled());
    expect(setItem).toHaveBeenCalledTimes(1);
    expect(stored(storage)).toEqual({ ...JSON.parse(text), members: [member("a"), member("b")] });
    expect(holder.storedStamp).toBe(textStamp(storage.getItem(storageKey)!));
  });

  it("replaces unreadable stored text with the default document", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const storage = new MemoryStorage();
    storage.setItem(storageKey, "{oops");
    await act(() => {
      mount(storage);
    });
    await vi.waitFor(() => expect(stored(storage).members).toEqual([]));
  });

  it("keeps both records of two function updates in a row and saves them", async () => {
    const storage = new MemoryStorage();
    let probe!: ReturnType<typeof mount>;
    await act(() => {
      probe = mount(storage);
    });
    await act(() => {
      probe.held().update(addMember("a"));
      probe.held().update(addMember("b"));
    });
    expect(probe.view.getByTestId("count").textContent).toBe("2");
    await vi.waitFor(() => expect(stored(storage).members.map((m: Member) => m.id)).toEqual(["a", "b"]));
  });

  it("writes a burst of changes once, the last document, and at once when the page goes away", async () => {
    const storage = new MemoryStorage();
    let probe!: ReturnType<typeof mount>;
    await act(() => {
      probe = mount(storage);
    });
    const setItem = vi.spyOn(storage, "setItem");
    for (const id of ["a", "b", "c", "d"]) probe.held().update(addMember(id));
    await vi.waitFor(() => expect(setItem).toHaveBeenCalledTimes(1));
    expect(stored(storage).members.map((m: Member) => m.id)).toEqual(["a", "b", "c", "d"]);
    // A change right before the page goes away (a reload, a closed window) is written then.
    probe.held().update(addMember("e"));
    window.dispatchEvent(new Event("pagehide"));
    expect(setItem).toHaveBeenCalledTimes(2);
    expect(stored(storage).members).toHaveLength(5);
    await act(() => {});
  });

  it.each([
    ["pagehide", () => window.dispatchEvent(new Event("pagehide"))],
    ["beforeunload", () => window.dispatchEvent(new Event("beforeunload"))],
    ["the shell closing the window", () => window.dispatchEvent(new Event("kinnest-save-now"))],
    [
      "the window hidden",
      () => {
        vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
        document.dispatchEvent(new Event("visibilitychange"));
      },
    ],
  ])("writes a change not in the store yet at once on %s", async (_, goAway) => {
    const storage = new MemoryStorage();
    let probe!: ReturnType<typeof mount>;
    await act(() => {
      probe = mount(storage);
    });
    const setItem = vi.spyOn(storage, "setItem");
    probe.held().update(addMember("a"));
    // Not in the change's own task: the page draws first.
    expect(setItem).not.toHaveBeenCalled();
    goAway();
    expect(setItem).toHaveBeenCalledTimes(1);
    expect(stored(storage).members.map((m: Member) => m.id)).toEqual(["a"]);
    // Nothing is left to write afterwards.
    await new Promise((done) => setTimeout(done, 2 * saveQuietMs));
    expect(setItem).toHaveBeenCalledTimes(1);
  });

  it("tells who listens which document the store took, after it took it", async () => {
    const storage = new MemoryStorage();
    let probe!: ReturnType<typeof mount>;
    await act(() => {
      probe = mount(storage);
    });
    const holder = probe.held().holder;
    await vi.waitFor(() => expect(holder.stored).toBe(holder.current));
    const told: Array<[FamilyState, number]> = [];
    holder.subscribeStored((doc) => told.push([doc, stored(storage).members.length]));
    probe.held().update(addMember("a"));
    probe.held().update(addMember("b"));
    expect(told).toEqual([]);
    await vi.waitFor(() => expect(told).toHaveLength(1));
    expect(told[0]).toEqual([holder.current, 2]);
    expect(holder.stored).toBe(holder.current);
    const stamp = holder.storedStamp;
    expect(stamp).toBe(textStamp(storage.getItem(storageKey)!));
    // A write the store refuses is not told.
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(storage, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    const before = holder.stored;
    await act(() => probe.held().update(addMember("c")));
    await vi.waitFor(() => expect(probe.held().saveFailed).toBe(true));
    expect(told).toHaveLength(1);
    expect(holder.stored).toBe(before);
    expect(holder.storedStamp).toBe(stamp);
  });

  it("writes an unknown top-level member back on save", async () => {
    const storage = new MemoryStorage();
    storage.setItem(storageKey, JSON.stringify({ pets: ["Rex"] }));
    let probe!: ReturnType<typeof mount>;
    await act(() => {
      probe = mount(storage);
    });
    await act(() => probe.held().update(addMember("a")));
    await vi.waitFor(() => expect(stored(storage).members).toHaveLength(1));
    expect(stored(storage).pets).toEqual(["Rex"]);
  });

  it("keeps the document in memory when saving fails, says so, and saves it all at the next change", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const storage = new MemoryStorage();
    const setItem = vi.spyOn(storage, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    let probe!: ReturnType<typeof mount>;
    await act(() => {
      probe = mount(storage);
    });
    await act(() => probe.held().update(addMember("a")));
    await vi.waitFor(() => expect(probe.held().saveFailed).toBe(true));
    expect(warn).toHaveBeenCalledWith("Kinnest: failed to save state", expect.anything());
    expect(probe.held().state.members).toHaveLength(1);
    setItem.mockRestore();
    await act(() => probe.held().update(addMember("b")));
    await vi.waitFor(() => expect(stored(storage).members).toHaveLength(2));
    await vi.waitFor(() => expect(probe.held().saveFailed).toBe(false));
  });
});
