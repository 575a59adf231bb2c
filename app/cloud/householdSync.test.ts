import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AuthUser } from "./authUser";
import { deferred, type Deferred } from "../testing/deferred";
import type { Household } from "./household";
import {
  HouseholdSync,
  type PullResult,
  type SyncBackend,
  type SyncDocument,
  type UserSource,
} from "./householdSync";
import { storageSyncMemory } from "./syncMemory";
import { realClock } from "./timers";
import type { UserSnapshot } from "./userWatcher";

interface Doc {
  n: number;
  note?: string;
}

interface Push {
  householdId: string;
  state: unknown;
  userId: string;
  at: number;
}

class FakeBackend implements SyncBackend {
  lookups: Array<{ userId: string; answer: Deferred<Household | null> }> = [];
  pulls: Array<{ householdId: string; answer: Deferred<PullResult> }> = [];
  pushes: Push[] = [];
  exitPushes: Push[] = [];
  leaves: Array<{ householdId: string; userId: string }> = [];
  receivers = new Map<string, (state: unknown) => void>();
  pushSucceeds = true;
  leaveError: Error | null = null;

  lookupHousehold(userId: string) {
    const answer = deferred<Household | null>();
    this.lookups.push({ userId, answer });
    return answer.promise;
  }
  async leaveHousehold(householdId: string, userId: string) {
    this.leaves.push({ householdId, userId });
    if (this.leaveError) throw this.leaveError;
  }
  pullState(householdId: string) {
    const answer = deferred<PullResult>();
    this.pulls.push({ householdId, answer });
    return answer.promise;
  }
  async pushState(householdId: string, state: unknown, userId: string) {
    this.pushes.push({ householdId, state, userId, at: Date.now() });
    return this.pushSucceeds;
  }
  pushStateOnExit(householdId: string, state: unknown, userId: string) {
    this.exitPushes.push({ householdId, state, userId, at: Date.now() });
  }
  subscribeHouseholdState(householdId: string, receive: (state: unknown) => void) {
    this.receivers.set(householdId, receive);
    return () => this.receivers.delete(householdId);
  }
  /** Another device's document arriving on the household's channel. */
  deliver(householdId: string, state: unknown) {
    this.receivers.get(householdId)?.(state);
  }
}

class FakeUsers implements UserSource {
  current: UserSnapshot = { user: null, loading: true };
  private listener: ((snapshot: UserSnapshot) => void) | null = null;
  subscribe(listener: (snapshot: UserSnapshot) => void) {
    this.listener = listener;
    return () => (this.listener = null);
  }
  start() {}
  stop() {}
  emit(snapshot: UserSnapshot) {
    this.current = snapshot;
    this.listener?.(snapshot);
  }
}

class FakeDocument implements SyncDocument<Doc> {
  private listeners = new Set<(doc: Doc) => void>();
  constructor(public current: Doc) {}
  update(doc: Doc) {
    this.current = doc;
    for (const listener of this.listeners) listener(doc);
  }
  subscribe(listener: (doc: Doc) => void) {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
}

const alice: AuthUser = { id: "user-a", email: "alice@example.com" };
const bob: AuthUser = { id: "user-b", email: "bob@example.com" };
const home: Household = { id: "h1", name: "The Tavrennes", invite_code: "ABC234" };
const other: Household = { id: "h2", name: "Other", invite_code: "XYZ789" };

/** Fills missing or wrongly typed members, as the state normaliser does. */
function normalize(raw: unknown): Doc {
  const record = (typeof raw === "object" && raw !== null ? raw : {}) as Record<string, unknown>;
  return { ...record, n: typeof record.n === "number" ? record.n : 0 } as Doc;
}

async function settle() {
  await vi.advanceTimersByTimeAsync(0);
}

function setup(initial: Doc = { n: 0 }) {
  const backend = new FakeBackend();
  const users = new FakeUsers();
  const document = new FakeDocument(initial);
  const storage = new Map<string, string>();
  const memory = storageSyncMemory({
    getItem: (key: string) => storage.get(key) ?? null,
    setItem: (key: string, value: string) => void storage.set(key, value),
    removeItem: (key: string) => void storage.delete(key),
  } as Storage);
  const sync = new HouseholdSync<Doc>({
    users,
    document,
    backend,
    clock: realClock,
    memory,
    normalize,
  });
  sync.start();
  return { backend, users, document, memory, sync, storage };
}

/** Signs alice in, lets the lookup find `household` and the pull answer `pull`. */
async function inHousehold(pull: PullResult, initial?: Doc, household: Household = home) {
  const t = setup(initial);
  t.users.emit({ user: alice, loading: false });
  t.backend.lookups[0].answer.resolve(household);
  await settle();
  t.backend.pulls[0].answer.resolve(pull);
  await settle();
  return t;
}

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("household lookup and status", () => {
  it("goes from signed-out through ready and syncing to ready", async () => {
    const t = setup();
    const statuses: string[] = ["signed-out"];
    t.sync.subscribe((s) => {
      if (statuses.at(-1) !== s.status) statuses.push(s.status);
    });
    expect(t.sync.current).toMatchObject({ status: "signed-out", loading: true, household: null });
    t.users.emit({ user: alice, loading: false });
    expect(t.backend.lookups[0].userId).toBe("user-a");
    t.backend.lookups[0].answer.resolve(home);
    await settle();
    expect(t.sync.current.household).toEqual(home);
    expect(t.sync.current.status).toBe("syncing");
    t.backend.pulls[0].answer.resolve({ kind: "found", state: { n: 5 } });
    await settle();
    expect(statuses).toEqual(["signed-out", "ready", "syncing", "ready"]);
    expect(t.sync.current.status).toBe("ready");
  });

  it("reports no-household when the lookup finds none, and fails as none", async () => {
    const t = setup();
    t.users.emit({ user: alice, loading: false });
    t.backend.lookups[0].answer.reject(new Error("offline"));
    await settle();
    expect(t.sync.current).toMatchObject({ status: "no-household", household: null });
    expect(t.backend.pulls).toHaveLength(0);
  });

  it("drops a lookup answer for a user who is no longer signed in", async () => {
    const t = setup();
    t.users.emit({ user: alice, loading: false });
    t.users.emit({ user: bob, loading: false });
    t.backend.lookups[0].answer.resolve(home);
    t.backend.lookups[1].answer.resolve(null);
    await settle();
    expect(t.sync.current).toMatchObject({ user: bob, household: null, status: "no-household" });
  });

  it("looks again when the network comes back after a lookup found nothing", async () => {
    const t = setup();
    t.users.emit({ user: alice, loading: false });
    t.backend.lookups[0].answer.reject(new Error("offline"));
    await settle();
    t.sync.networkBack();
    expect(t.backend.lookups.map((l) => l.userId)).toEqual(["user-a", "user-a"]);
    t.backend.lookups[1].answer.resolve(home);
    await settle();
    expect(t.sync.current).toMatchObject({ household: home, status: "syncing" });
    // With a household current nothing is looked up again.
    t.sync.networkBack();
    expect(t.backend.lookups).toHaveLength(2);
  });

  it("keeps the household the setup card set when a slow lookup answers later", async () => {
    const t = setup();
    t.users.emit({ user: alice, loading: false });
    t.sync.setHousehold(other);
    t.backend.lookups[0].answer.resolve(null);
    await settle();
    expect(t.sync.current.household).toEqual(other);
    expect(t.backend.pulls.map((p) => p.householdId)).toEqual(["h2"]);
  });

  it("treats a renewed session of the same user as no change", async () => {
    const t = await inHousehold({ kind: "found", state: { n: 1 } });
    t.users.emit({ user: { ...alice }, loading: false });
    await settle();
    expect(t.backend.lookups).toHaveLength(1);
    expect(t.sync.current.household).toEqual(home);
  });

  it("signing out drops the household, its subscription and a pending push, keeping the status", async () => {
    const t = await inHousehold({ kind: "found", state: { n: 1 } });
    await vi.advanceTimersByTimeAsync(600); // the push-back of the pulled document
    t.document.update({ n: 2 });
    t.users.emit({ user: null, loading: false });
    await vi.advanceTimersByTimeAsync(2000);
    expect(t.backend.pushes.map((p) => p.state)).toEqual([{ n: 1 }]);
    expect(t.backend.receivers.size).toBe(0);
    expect(t.sync.current).toMatchObject({ household: null, user: null, status: "ready" });
  });
});

describe("initial synchronisation", () => {
  it("replaces the local document with the stored one and pushes it back after 600 ms", async () => {
    const t = await inHousehold({ kind: "found", state: { n: 7 } }, { n: 1 });
    expect(t.document.current).toEqual({ n: 7 });
    await vi.advanceTimersByTimeAsync(599);
    expect(t.backend.pushes).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.backend.pushes).toEqual([
      { householdId: "h1", state: { n: 7 }, userId: "user-a", at: 1_000_600 },
    ]);
  });

  it("seeds an empty household with the local document at once, without an echo window", async () => {
    const t = await inHousehold({ kind: "none" }, { n: 3 });
    expect(t.backend.pushes).toEqual([
      { householdId: "h1", state: { n: 3 }, userId: "user-a", at: 1_000_000 },
    ]);
    expect(t.document.current).toEqual({ n: 3 });
    expect(t.sync.current.status).toBe("ready");
    // Its own echo comes back at once and is taken over, then pushed back once.
    t.backend.deliver("h1", { n: 3 });
    expect(t.document.current).toEqual({ n: 3 });
    await vi.advanceTimersByTimeAsync(600);
    expect(t.backend.pushes).toHaveLength(2);
  });

  it("with the pull failing pushes nothing but still takes received documents", async () => {
    const t = await inHousehold({ kind: "failed" }, { n: 1 });
    expect(t.sync.current.status).toBe("error");
    t.document.update({ n: 2 });
    await vi.advanceTimersByTimeAsync(5000);
    expect(t.backend.pushes).toHaveLength(0);
    t.backend.deliver("h1", { n: 9 });
    expect(t.document.current).toEqual({ n: 9 });
    await vi.advanceTimersByTimeAsync(5000);
    expect(t.backend.pushes).toHaveLength(0);
  });

  it("drops a pull answer that arrives after the household was left", async () => {
    const t = setup({ n: 1 });
    t.users.emit({ user: alice, loading: false });
    t.backend.lookups[0].answer.resolve(home);
    await settle();
    await t.sync.leave();
    t.backend.pulls[0].answer.resolve({ kind: "found", state: { n: 50 } });
    await vi.advanceTimersByTimeAsync(2000);
    expect(t.document.current).toEqual({ n: 1 });
    expect(t.backend.pushes).toHaveLength(0);
  });

  it("runs again when a household becomes current anew", async () => {
    const t = await inHousehold({ kind: "found", state: { n: 1 } });
    await t.sync.leave();
    t.sync.setHousehold(other);
    expect(t.backend.pulls.map((p) => p.householdId)).toEqual(["h1", "h2"]);
    expect(t.sync.current.status).toBe("syncing");
  });
});

describe("debounced push and echo window", () => {
  it("makes one push 600 ms after the third of three changes 200 ms apart", async () => {
    const t = await inHousehold({ kind: "found", state: { n: 0 } });
    await vi.advanceTimersByTimeAsync(600);
    t.backend.pushes = [];
    const start = Date.now();
    for (const n of [1, 2, 3]) {
      t.document.update({ n });
      await vi.advanceTimersByTimeAsync(200);
    }
    expect(t.backend.pushes).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(400);
    expect(t.backend.pushes).toEqual([
      { householdId: "h1", state: { n: 3 }, userId: "user-a", at: start + 400 + 600 },
    ]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(t.backend.pushes).toHaveLength(1);
  });

  it.each([
    [999, { n: 1 }],
    [1000, { n: 42 }],
  ])("a document received %i ms after the timed push began leaves %o", async (delay, expected) => {
    const t = await inHousehold({ kind: "found", state: { n: 0 } });
    t.document.update({ n: 1 });
    await vi.advanceTimersByTimeAsync(600);
    expect(t.backend.pushes.at(-1)?.state).toEqual({ n: 1 });
    await vi.advanceTimersByTimeAsync(delay);
    t.backend.deliver("h1", { n: 42 });
    expect(t.document.current).toEqual(expected);
  });

  it("takes over a received document whole after normalising it, and pushes it back once", async () => {
    const t = await inHousehold({ kind: "found", state: { n: 0 } });
    await vi.advanceTimersByTimeAsync(2000);
    t.backend.pushes = [];
    t.backend.deliver("h1", { n: "broken", extra: true });
    expect(t.document.current).toEqual({ n: 0, extra: true });
    await vi.advanceTimersByTimeAsync(600);
    expect(t.backend.pushes.map((p) => p.state)).toEqual([{ n: 0, extra: true }]);
  });

  it("a received document replaces pending local changes; the restarted timer pushes it", async () => {
    const t = await inHousehold({ kind: "found", state: { n: 0 } });
    await vi.advanceTimersByTimeAsync(2000);
    t.backend.pushes = [];
    t.document.update({ n: 1 });
    await vi.advanceTimersByTimeAsync(300);
    t.backend.deliver("h1", { n: 8 });
    await vi.advanceTimersByTimeAsync(600);
    expect(t.backend.pushes.map((p) => p.state)).toEqual([{ n: 8 }]);
  });
});

describe("leaving", () => {
  it("cancels a pending push and leaves the local document as it is", async () => {
    const t = await inHousehold({ kind: "found", state: { n: 0 } });
    await vi.advanceTimersByTimeAsync(600);
    t.backend.pushes = [];
    t.document.update({ n: 4 });
    await t.sync.leave();
    await vi.advanceTimersByTimeAsync(2000);
    expect(t.backend.pushes).toHaveLength(0);
    expect(t.backend.leaves).toEqual([{ householdId: "h1", userId: "user-a" }]);
    expect(t.document.current).toEqual({ n: 4 });
    expect(t.sync.current).toMatchObject({ household: null, status: "ready" });
    expect(t.backend.receivers.size).toBe(0);
  });

  it("passes a failure on and keeps the household current", async () => {
    const t = await inHousehold({ kind: "found", state: { n: 0 } });
    t.backend.leaveError = new Error("Could not leave household: denied");
    await expect(t.sync.leave()).rejects.toThrow("Could not leave household: denied");
    expect(t.sync.current.household).toEqual(home);
  });

  it("after leaving, a new household is seeded with the unchanged local document", async () => {
    const t = await inHousehold({ kind: "found", state: { n: 6 } });
    await t.sync.leave();
    t.sync.setHousehold(other);
    t.backend.pulls[1].answer.resolve({ kind: "none" });
    await settle();
    expect(t.backend.pushes.at(-1)).toMatchObject({ householdId: "h2", state: { n: 6 } });
  });
});

describe("keeping local changes", () => {
  it("sends a push still waiting for its pause when the page goes away", async () => {
    const t = await inHousehold({ kind: "found", state: { n: 0 } });
    await vi.advanceTimersByTimeAsync(600);
    t.backend.pushes = [];
    t.sync.pageHidden();
    expect(t.backend.exitPushes).toHaveLength(0);
    t.document.update({ n: 5 });
    await vi.advanceTimersByTimeAsync(100);
    t.sync.pageHidden();
    expect(t.backend.exitPushes.map((p) => p.state)).toEqual([{ n: 5 }]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(t.backend.pushes).toHaveLength(0);
  });

  it("does not flush before the initial synchronisation is done", async () => {
    const t = await inHousehold({ kind: "failed" });
    t.document.update({ n: 5 });
    t.sync.pageHidden();
    expect(t.backend.exitPushes).toHaveLength(0);
  });

  it("sends a failed push again when the network comes back, and with the next change", async () => {
    const t = await inHousehold({ kind: "found", state: { n: 0 } });
    await vi.advanceTimersByTimeAsync(600);
    t.backend.pushSucceeds = false;
    t.document.update({ n: 1 });
    await vi.advanceTimersByTimeAsync(600);
    expect(t.backend.pushes.map((p) => p.state)).toEqual([{ n: 0 }, { n: 1 }]);
    t.backend.pushSucceeds = true;
    t.sync.networkBack();
    await settle();
    expect(t.backend.pushes.map((p) => p.state)).toEqual([{ n: 0 }, { n: 1 }, { n: 1 }]);
    // Once it went through, the network coming back again sends nothing.
    t.sync.networkBack();
    t.document.update({ n: 2 });
    await vi.advanceTimersByTimeAsync(600);
    expect(t.backend.pushes.map((p) => p.state)).toEqual([{ n: 0 }, { n: 1 }, { n: 1 }, { n: 2 }]);
  });

  it("tries a failed initial synchronisation again when the network comes back", async () => {
    const t = await inHousehold({ kind: "failed" }, { n: 1 });
    t.sync.networkBack();
    expect(t.sync.current.status).toBe("syncing");
    t.backend.pulls[1].answer.resolve({ kind: "found", state: { n: 3 } });
    await settle();
    expect(t.sync.current.status).toBe("ready");
    expect(t.document.current).toEqual({ n: 3 });
  });

  /**
   * A first run that pulls {n: 1} and then changes the document to `edited` without pushing it;
   * then a restart whose local store holds `loaded`, while the household holds `stored`.
   */
  async function restart(edited: Doc, loaded: Doc, stored: unknown, editWhilePulling?: Doc) {
    const first = await inHousehold({ kind: "found", state: { n: 1 } });
    first.document.update(edited);
    first.sync.stop();
    expect(first.backend.pushes).toHaveLength(0);
    const t = setup(loaded);
    for (const [key, value] of first.storage) t.storage.set(key, value);
    t.users.emit({ user: alice, loading: false });
    t.backend.lookups[0].answer.resolve(home);
    await settle();
    if (editWhilePulling) t.document.update(editWhilePulling);
    t.backend.pulls[0].answer.resolve({ kind: "found", state: stored });
    await settle();
    return t;
  }

  const offlineEdit: Doc = { n: 2, note: "offline edit" };

  it("keeps and pushes unpushed local changes when the stored document is still the last one seen", async () => {
    const t = await restart(offlineEdit, offlineEdit, { n: 1 });
    expect(t.document.current).toEqual(offlineEdit);
    expect(t.backend.pushes.map((p) => p.state)).toEqual([offlineEdit]);
  });

  it("lets the stored document win when another device wrote it meanwhile", async () => {
    const t = await restart(offlineEdit, offlineEdit, { n: 9 });
    expect(t.document.current).toEqual({ n: 9 });
    expect(t.backend.pushes).toHaveLength(0);
  });

  it.each<[string, Doc | undefined]>([
    ["as loaded", undefined],
    ["edited while the pull is on its way", { n: 0, note: "edit on the defaults" }],
  ])("lets the stored document win over a local document this device never held, %s", async (_name, edit) => {
    // The local store failed to load and gave the defaults: they must not replace the family's data.
    const t = await restart(offlineEdit, { n: 0 }, { n: 1 }, edit);
    expect(t.document.current).toEqual({ n: 1 });
    expect(t.backend.pushes).toHaveLength(0);
  });

  it("keeps changes made while the pull is on its way to a document this device held", async () => {
    const t = await restart(offlineEdit, offlineEdit, { n: 1 }, { n: 3 });
    expect(t.document.current).toEqual({ n: 3 });
    expect(t.backend.pushes.map((p) => p.state)).toEqual([{ n: 3 }]);
  });

  it("keeps changes made before a failed initial synchronisation succeeded on a retry", async () => {
    const first = await inHousehold({ kind: "found", state: { n: 1 } });
    await vi.advanceTimersByTimeAsync(600);
    first.sync.stop();
    const t = setup(first.document.current);
    for (const [key, value] of first.storage) t.storage.set(key, value);
    t.users.emit({ user: alice, loading: false });
    t.backend.lookups[0].answer.resolve(home);
    await settle();
    t.backend.pulls[0].answer.resolve({ kind: "failed" });
    await settle();
    t.document.update({ n: 5 });
    t.sync.networkBack();
    t.backend.pulls[1].answer.resolve({ kind: "found", state: { n: 1 } });
    await settle();
    expect(t.document.current).toEqual({ n: 5 });
    expect(t.backend.pushes.at(-1)?.state).toEqual({ n: 5 });
  });

  it("forgets the last document seen when the household is left", async () => {
    const t = await inHousehold({ kind: "found", state: { n: 1 } });
    expect(t.memory.lastKnown("h1")).not.toBeNull();
    await t.sync.leave();
    expect(t.memory.lastKnown("h1")).toBeNull();
  });
});
