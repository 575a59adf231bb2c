import { cleanup, render, screen, waitFor } from "@testing-library/preact";
import { render as preactRender } from "preact";
import { act } from "preact/test-utils";
import { afterEach, describe, expect, it, vi } from "vitest";
import { accountKey, storageSyncMemory } from "../cloud/syncMemory";
import { HouseholdSync, type SyncBackend } from "../cloud/householdSync";
import { realClock } from "../cloud/timers";
import { defaultState } from "../state/defaults";
import { normalizeState, storageKey } from "../state/store";
import type { FamilyState } from "../state/types";
import { MemoryStorage } from "../testing/memoryStorage";
import { AppRoot } from "./AppRoot";
import type { StateHolder } from "../state/holder";
import type { AuthUser } from "../cloud/authUser";
import type { Household } from "../cloud/household";
import { HouseholdGate } from "../cloud/HouseholdGate";
import { readySync } from "../testing/readySync";
import type { HouseholdSyncView } from "../cloud/useHouseholdSync";

const user: AuthUser = { id: "u1", email: "ana@example.com" };
const home: Household = { id: "h1", name: "The Tavrennes", invite_code: "ABC234" };

function view(change: Partial<HouseholdSyncView>): HouseholdSyncView {
  return {
    status: "signed-out",
    user: null,
    loading: false,
    household: null,
    health: "synced",
    problem: null,
    setHousehold: () => {},
    leave: async () => {},
    restore: () => {},
    householdDeleted: () => {},
    ...change,
  };
}

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("HouseholdGate", () => {
  it.each<[string, string, Partial<HouseholdSyncView>]>([
    ["loading", "Loading...", { loading: true, user }],
    ["no user", "Sign in", {}],
    ["a user without a household", "Signed in as", { user }],
    ["a household without a user", "Sign in", { household: home }],
    ["a user with a household", "the frame", { user, household: home, status: "ready" }],
  ])("with %s shows %s", (_name, text, change) => {
    render(
      <HouseholdGate sync={view(change)}>
        <p>the frame</p>
      </HouseholdGate>,
    );
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.queryAllByText(/^(Loading\.\.\.|Sign in|Signed in as|the frame)$/)).toHaveLength(1);
  });

  it("lets AppRoot start signed in with a household in component tests", async () => {
    let ready!: () => void;
    const householdSet = new Promise<void>((resolve) => (ready = resolve));
    const createSync = (holder: StateHolder) => {
      const sync = readySync(holder);
      sync.subscribe((snapshot) => snapshot.household && ready());
      return sync;
    };
    render(<AppRoot createSync={createSync} storage={localStorage} />);
    await act(() => householdSet);
    expect(screen.getByText("The Tavrennes")).toBeTruthy();
    expect(screen.getAllByText("Live across all family devices").length).toBeGreaterThan(0);
  });
});

/** A sync whose user and backend never answer: what shows is drawn from the device alone. */
function syncWithNoAnswers(storage: Storage) {
  const never = () => new Promise<never>(() => {});
  const backend: SyncBackend = {
    lookupHousehold: never,
    leaveHousehold: never,
    pullState: never,
    storeState: never,
    storeStateOnExit: () => {},
    subscribeHouseholdState: () => () => {},
  };
  const users = { current: { user: null, loading: true }, subscribe: () => () => {}, start() {}, stop() {} };
  return (holder: StateHolder) =>
    new HouseholdSync<FamilyState>({
      users,
      document: holder,
      backend,
      clock: realClock,
      memory: storageSyncMemory(storage),
      normalize: normalizeState,
    });
}

describe("AppRoot with the household remembered on the device", () => {
  it("draws the family from the local document while every backend answer is held back", async () => {
    const storage = new MemoryStorage();
    const doc = defaultState();
    storage.setItem(storageKey, JSON.stringify({ ...doc, members: [{ id: "m1", name: "Ana", role: "parent", age: "", color: "#6366f1" }] }));
    storage.setItem(accountKey, JSON.stringify({ user: { id: "u1", email: "ana@example.com" }, household: home }));
    const createSync = syncWithNoAnswers(storage);
    render(<AppRoot createSync={createSync} storage={storage} />);
    // Drawn in the first pass, before any answer: the frame with the family, not the set-up card.
    expect(screen.getByText("The Tavrennes")).toBeTruthy();
    expect(screen.queryByText("Signed in as")).toBeNull();
    expect(screen.queryByText("Loading...")).toBeNull();
    expect(screen.getAllByText("Syncing").length).toBeGreaterThan(0);
  });

  it("has the frame on the page when the first drawing returns, and writes the store only after it", async () => {
    const storage = new MemoryStorage();
    // A document the loading completes (its settings were never stored), so it is written back.
    const { settings: _settings, ...unsettled } = defaultState();
    storage.setItem(storageKey, JSON.stringify(unsettled));
    storage.setItem(accountKey, JSON.stringify({ user: { id: "u1", email: "ana@example.com" }, household: home }));
    const setItem = vi.spyOn(storage, "setItem");
    const createSync = syncWithNoAnswers(storage);
    const root = document.body.appendChild(document.createElement("div"));
    // No second drawing and no effect has run yet: what the first pass drew is what shows.
    preactRender(<AppRoot createSync={createSync} storage={storage} />, root);
    expect(root.querySelector("main [data-section]")).not.toBeNull();
    expect(setItem.mock.calls.map(([key]) => key)).not.toContain(storageKey);
    await waitFor(() => expect(setItem.mock.calls.map(([key]) => key)).toContain(storageKey));
    preactRender(null, root);
    root.remove();
  });

  it("shows a lasting banner while the local store refuses the document, gone after a save succeeds", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const storage = new MemoryStorage();
    const setItem = vi.spyOn(storage, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    let held!: StateHolder;
    const createSync = (holder: StateHolder) => {
      held = holder;
      return readySync(holder);
    };
    render(<AppRoot createSync={createSync} storage={storage} />);
    const text = "This device could not save your latest changes.";
    expect((await screen.findByRole("alert")).textContent).toBe(text);
    // Still failing: the banner stays through the next change.
    await act(() => held.update((doc) => ({ ...doc, goals: [] })));
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(screen.queryByText(text)).not.toBeNull();
    setItem.mockRestore();
    await act(() => held.update((doc) => ({ ...doc, chores: [] })));
    await waitFor(() => expect(screen.queryByText(text)).toBeNull());
    expect(JSON.parse(storage.getItem(storageKey) ?? "{}").chores).toEqual([]);
  });
});
