import { cleanup, render, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { readyHousehold, readyUser } from "../testing/readySync";
import { HouseholdSync, type PullResult, type SyncBackend } from "../cloud/householdSync";
import { storageSyncMemory } from "../cloud/syncMemory";
import { realClock } from "../cloud/timers";
import { localDateKey } from "../state/dates";
import { defaultState } from "../state/defaults";
import type { StateHolder } from "../state/holder";
import { MemoryStorage } from "../testing/memoryStorage";
import { normalizeState, storageKey } from "../state/store";
import type { FamilyState, Transaction } from "../state/types";
import { AppRoot } from "./AppRoot";

// The clock is fixed on the 20th so that a monthly template dated the 15th is due.
const now = new Date(2026, 11, 20, 9, 30);
const today = localDateKey(now);

const salary: Transaction = {
  id: "salary",
  date: "2026-10-15",
  type: "income",
  amount: 2500,
  note: "Salary",
  recurring: "monthly",
};

function withTransactions(transactions: Transaction[]): FamilyState {
  const doc = defaultState();
  return { ...doc, finances: { ...doc.finances, transactions } };
}

/** A sync signed in with a household whose pull answers `pull`; pushes are noted. */
function syncPulling(pull: () => Promise<PullResult>, pushes: unknown[]) {
  return (holder: StateHolder) => {
    const backend: SyncBackend = {
      lookupHousehold: async () => readyHousehold,
      leaveHousehold: async () => {},
      pullState: pull,
      storeState: async (_id, state) => {
        pushes.push(state);
        return { kind: "stored", revision: new Date().toISOString() };
      },
      storeStateOnExit: () => {},
      subscribeHouseholdState: () => () => {},
    };
    return new HouseholdSync<FamilyState>({
      users: { current: { user: readyUser, loading: false }, subscribe: () => () => {}, start() {}, stop() {} },
      document: holder,
      backend,
      clock: realClock,
      memory: storageSyncMemory(null),
      normalize: normalizeState,
    });
  };
}

function stored(storage: Storage): FamilyState {
  return JSON.parse(storage.getItem(storageKey) ?? "null") as FamilyState;
}

const copiesOf = (doc: FamilyState, id: string) =>
  doc.finances.transactions.filter((t) => t.recurringFromId === id);

beforeEach(() => {
  vi.useFakeTimers({ now, toFake: ["Date"] });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("the recurring pass at start", () => {
  it("posts this month's copy into the local document once", async () => {
    const storage = new MemoryStorage();
    storage.setItem(storageKey, JSON.stringify(withTransactions([salary])));
    const pushes: unknown[] = [];
    let answer: (result: PullResult) => void = () => {};
    const pulled = new Promise<PullResult>((resolve) => (answer = resolve));
    render(<AppRoot storage={storage} createSync={syncPulling(() => pulled, pushes)} />);
    await waitFor(() => expect(copiesOf(stored(storage), "salary")).toHaveLength(1));
    expect(copiesOf(stored(storage), "salary")[0]).toMatchObject({ date: "2026-12-15", amount: 2500 });
    expect(today).toBe("2026-12-20");

    // The household's stored document, without the copy, replaces the local one: the pass runs
    // again on it, and the copy is there once, as the same record.
    const before = copiesOf(stored(storage), "salary")[0];
    answer({ kind: "found", state: withTransactions([salary]), revision: "2026-12-20T09:00:00.000000+00:00" });
    await waitFor(() => expect(pushes.length).toBeGreaterThan(0), { timeout: 3000 });
    expect(copiesOf(stored(storage), "salary")).toEqual([before]);
    expect(copiesOf(pushes.at(-1) as FamilyState, "salary")).toEqual([before]);
  });

  it("adds nothing to a household document that holds this month's copy already", async () => {
    const storage = new MemoryStorage();
    const copy = { ...salary, id: "made-elsewhere", date: "2026-12-15", recurringFromId: "salary" };
    delete (copy as Partial<Transaction>).recurring;
    const household = withTransactions([salary, copy]);
    const pushes: unknown[] = [];
    render(<AppRoot storage={storage} createSync={syncPulling(async () => ({ kind: "found", state: household, revision: "2026-12-20T09:00:00.000000+00:00" }), pushes)} />);
    const ids = (doc: FamilyState) => doc.finances.transactions.map(({ id }) => id);
    await waitFor(() => expect(ids(stored(storage))).toEqual(["salary", "made-elsewhere"]));
    // The second pass runs in the same turn as the take-over: it added nothing, so nothing is sent.
    expect(pushes).toEqual([]);
  });
});

describe("a new day with the window open", () => {
  it("makes the new month's recurring copy at the turn of the month, as a start would", async () => {
    vi.useFakeTimers({ now: new Date(2026, 11, 31, 23, 59, 30), toFake: ["Date", "setTimeout", "clearTimeout"] });
    const storage = new MemoryStorage();
    const rent: Transaction = { id: "rent", date: "2026-11-01", type: "expense", amount: 900, note: "Rent", recurring: "monthly" };
    storage.setItem(storageKey, JSON.stringify(withTransactions([rent])));
    render(<AppRoot storage={storage} createSync={syncPulling(() => new Promise<PullResult>(() => {}), [])} />);
    const copyDates = () => copiesOf(stored(storage), "rent").map(({ date }) => date);

    await vi.advanceTimersByTimeAsync(1000);
    expect(copyDates()).toEqual(["2026-12-01"]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(localDateKey(new Date())).toBe("2027-01-01");
    expect(copyDates()).toEqual(["2026-12-01", "2027-01-01"]);
  });
});
